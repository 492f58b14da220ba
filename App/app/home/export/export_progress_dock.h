#pragma once
// ExportProgressDock: shows the export progress modal over the window while an export runs in
// front, and nothing while none runs or it runs in the background. "Run in background" sends
// the modal away; "Stop Export" asks for confirmation, then cancels the export. An export that
// ends while the confirmation is open closes it: there is nothing left to stop.
// Threads and ownership: main thread; borrows the controller (which outlives it) and owns the
// modal while it is shown. The dock itself takes no room.
#include "App/app/home/export/export_progress_modal.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace pelorin::ui { class AppDialog; }

namespace pelorin::app {

class PostProcessingController;

class ExportProgressDock : public QWidget {
    Q_OBJECT
public:
    ExportProgressDock(PostProcessingController& controller, QWidget* parent);
    ~ExportProgressDock() override;

    ExportProgressModal* modal() const { return modal_; }
    ui::AppDialog* stopConfirmation() const { return confirmation_; }

private:
    void rebuild();
    void stop();

    PostProcessingController& controller_;
    QPointer<ExportProgressModal> modal_;
    QPointer<ui::AppDialog> confirmation_;
    struct Shown {
        bool cancelRequested, isExporting, inBackground;
        std::optional<double> progress;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_;
};

}  // namespace pelorin::app
