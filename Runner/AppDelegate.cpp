#include "Runner/AppDelegate.h"

#include "BuildInfo.h"
#include "Runner/Platform/Updates/UpdaterController.h"

#include <QApplication>

namespace pelorin {

AppDelegate::AppDelegate(QApplication& app) {
    app.setApplicationName(build::kBundleName);
    app.setApplicationVersion(build::kVersion);
    app.setOrganizationDomain("vrel.com");
    app.setDesktopFileName(build::kBundleIdentifier);
    app.setQuitOnLastWindowClosed(true);
    // Launch finished: the update checker exists (and its updater runs) before the window.
    UpdaterController::shared();
}

}  // namespace pelorin
