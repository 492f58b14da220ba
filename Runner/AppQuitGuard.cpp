/*
 * Intercepts the application's Quit event and swallows it while the facade has work to finish,
 * then asks for the quit again when that work ends. The repeated request passes the same filter
 * and goes through once no work is left.
 */
#include "Runner/AppQuitGuard.h"

#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Logging/NativeLogger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace pelorin {

namespace {
// What a held quit waits for, as the record says it.
std::string heldWork(const ScreenRecorderFacade& facade) {
    const bool recording = facade.state() != RecorderState::idle;
    if (recording && facade.isExporting()) return "the recording and the export";
    return recording ? "the recording" : "the export";
}
}  // namespace

AppQuitGuard::AppQuitGuard(std::weak_ptr<ScreenRecorderFacade> facade, QObject* parent)
    : QObject(parent), quit([] { QCoreApplication::quit(); }), facade_(std::move(facade)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool AppQuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
    auto facade = facade_.lock();
    if (!facade || !facade->hasWorkToFinishBeforeQuit()) return false;
    event->ignore();
    // Further quit requests during a hold are swallowed too, but do not start a second wind-down.
    if (!holding_) windDownThenQuit();
    return true;
}

void AppQuitGuard::windDownThenQuit() {
    holding_ = true;
    auto facade = facade_.lock();
    // Worded now, because the facade's state may have changed by the time the work has ended.
    const std::string held = heldWork(*facade);
    NativeLogger::info("Main", "Quit held until " + held + " ended");
    QPointer<AppQuitGuard> self(this);
    facade->finishWorkBeforeQuit([self, held] {
        if (!self) return;
        // Cleared before quitting, so that if new work has begun meanwhile, the repeated quit can
        // start another hold.
        self->holding_ = false;
        NativeLogger::info("Main", "Quitting after " + held + " ended");
        if (self->quit) self->quit();
    });
}

}  // namespace pelorin
