#pragma once
// ExportFileDialog: names the exported file and picks resolution, format, codec, bitrate and
// folder before an export starts. Closing it with the cross or Escape gives no result; a click
// outside does not close it; Enter in the name field or "Export" submits a non-blank name. While GIF
// is selected the codec and bitrate rows are hidden (their selections stay and are returned).
// Threads and ownership: main thread; an overlay on the context's window that deletes itself
// once closed.
#include "App/app/home/export/export_overlay.h"
#include "App/core/export/models/export_dialog_types.h"

#include <functional>
#include <optional>

class QLineEdit;

namespace pelorin::ui {
class AppButton;
class AppIconButton;
class PlatformDropdown;
class StyledLabel;
}  // namespace pelorin::ui

namespace pelorin::app {

class ExportFileDialog : public ExportOverlay {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    using Done = std::function<void(std::optional<ExportFileDialogResult>)>;

    // Opens the dialog; `done` runs once, from the event loop, when it closes.
    static ExportFileDialog* open(QWidget* context, ExportFileDialogInput input, Done done);
    // The same as a task.
    static Task<std::optional<ExportFileDialogResult>> show(QWidget* context, ExportFileDialogInput input);

    void submit();
    void dismiss();
    void chooseFolder();

    QLineEdit* nameField() const { return name_; }
    bool codecRowsShown() const;
    const std::optional<std::string>& chosenFolder() const { return folder_; }
    ExportFormat selectedFormat() const { return format_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ExportFileDialog(QWidget* context, ExportFileDialogInput input, Done done);
    void build();
    void relabel();
    void showFormatRows();
    void finish(std::optional<ExportFileDialogResult> result);

    ExportFileDialogInput input_;
    Done done_;
    bool closed_ = false;
    ResolutionPreset resolution_;
    ExportFormat format_;
    ExportCodec codec_;
    ExportBitratePreset bitrate_;
    std::optional<std::string> folder_;
    QLineEdit* name_ = nullptr;
    QWidget* codecRow_ = nullptr;
    QWidget* bitrateRow_ = nullptr;
    ui::StyledLabel* location_ = nullptr;
};

}  // namespace pelorin::app
