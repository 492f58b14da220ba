#include "Runner/AppDelegate.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/TerminationSignals.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Platform/Updates/UpdaterController.h"

#include <QApplication>

namespace pelorin {

AppDelegate::AppDelegate(QApplication& app) {
    app.setApplicationName(build::kBundleName);
    app.setApplicationVersion(build::kVersion);
    app.setOrganizationDomain("vrel.com");
    app.setDesktopFileName(build::kBundleIdentifier);
    app.setQuitOnLastWindowClosed(true);
    // A termination request is a quit: the quit guard finishes a recording before the end.
    signals_ = std::make_unique<foundation::TerminationSignals>([](int signal) {
        NativeLogger::info("Main", "Quit requested by signal", {{"signal", int64_t(signal)}});
        QCoreApplication::quit();
    });
    // Launch finished: the update checker exists (and its updater runs) before the window.
    UpdaterController::shared();
}

AppDelegate::~AppDelegate() = default;

}  // namespace pelorin
