/*
 * Turns Qt's change to the active state into the resumed signal, through one instance made on
 * first use, once the application object exists.
 */
#include "App/app/permissions/widgets/app_lifecycle.h"

#include <QGuiApplication>

namespace pelorin::app {

AppLifecycle::AppLifecycle(QObject* parent) : QObject(parent) {
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) notifyResumed();
    });
}

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle* lifecycle = new AppLifecycle(qApp);
    return *lifecycle;
}

}  // namespace pelorin::app
