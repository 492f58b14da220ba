#include "Runner/AppQuitGuard.h"

#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Logging/NativeLogger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace pelorin {

AppQuitGuard::AppQuitGuard(std::weak_ptr<ScreenRecorderFacade> facade, QObject* parent)
    : QObject(parent), quit([] { QCoreApplication::quit(); }), facade_(std::move(facade)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool AppQuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
    auto facade = facade_.lock();
    if (!facade || !facade->hasWorkToFinishBeforeQuit()) return false;
    event->ignore();
    if (!holding_) windDownThenQuit();
    return true;
}

void AppQuitGuard::windDownThenQuit() {
    holding_ = true;
    NativeLogger::info("Main", "Quit held until the recording and the export have ended");
    QPointer<AppQuitGuard> self(this);
    facade_.lock()->finishWorkBeforeQuit([self] {
        if (!self) return;
        self->holding_ = false;
        NativeLogger::info("Main", "Quitting after the recording and the export ended");
        if (self->quit) self->quit();
    });
}

}  // namespace pelorin
