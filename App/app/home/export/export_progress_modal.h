#pragma once
// ExportProgressModal: covers the window while an export runs in front: "Exporting...", a
// progress bar (indeterminate until the first report), a status line and the actions
// "Stop Export" (disabled once a stop was asked for) and "Run in background".
// Threads and ownership: main thread; an overlay on the context's window.
#include "App/app/home/export/export_overlay.h"

#include <functional>
#include <optional>

class QProgressBar;

namespace pelorin::ui {
class AppButton;
class StyledLabel;
}  // namespace pelorin::ui

namespace pelorin::app {

class AppLocalizations;

// "Canceling export..." once a stop was asked for, "Exporting..." before the first report,
// else "Exporting... N%" with the fraction clamped to 0..1 and rounded half away from zero.
QString exportStatusText(const AppLocalizations& l10n, std::optional<double> progress, bool cancelRequested);

class ExportProgressModal : public ExportOverlay {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;

    ExportProgressModal(QWidget* context, std::function<void()> onRunInBackground, std::function<void()> onStop);

    void setState(std::optional<double> progress, bool cancelRequested);
    void relabel();

    QProgressBar* progressBar() const { return bar_; }
    QString statusText() const;
    ui::AppButton* stopButton() const { return stop_; }
    ui::AppButton* backgroundButton() const { return background_; }

private:
    std::function<void()> onRunInBackground_;
    std::function<void()> onStop_;
    std::optional<double> progress_;
    bool cancelRequested_ = false;
    ui::StyledLabel* title_;
    QProgressBar* bar_;
    ui::StyledLabel* status_;
    ui::AppButton* stop_;
    ui::AppButton* background_;
};

}  // namespace pelorin::app
