#include "Runner/AppDelegate.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/FileSizeLimitSignal.h"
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
    // A write past the file-size limit fails like a full disk instead of ending the process.
    foundation::ignoreFileSizeLimitSignal();
    // A termination request is a quit: the quit guard finishes a recording before the end.
    // The second one only says that the next ends the process at once.
    signals_ = std::make_unique<foundation::TerminationSignals>([](int signal, int request) {
        if (request == 1)
            NativeLogger::info("Main", "Quit requested by signal", {{"signal", int64_t(signal)}});
        else
            NativeLogger::info("Main", "Quit requested again by signal; one more ends the process at once",
                               {{"signal", int64_t(signal)}, {"request", int64_t(request)}});
        QCoreApplication::quit();
    });
    // Launch finished: the update checker exists (and its updater runs) before the window.
    UpdaterController::shared();
}

AppDelegate::~AppDelegate() = default;

}  // namespace pelorin
