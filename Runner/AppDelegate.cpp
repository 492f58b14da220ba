#include "Runner/AppDelegate.h"

#include "BuildInfo.h"

#include <QApplication>

namespace pelorin {

AppDelegate::AppDelegate(QApplication& app) {
    app.setApplicationName(build::kBundleName);
    app.setApplicationVersion(build::kVersion);
    app.setOrganizationDomain("vrel.com");
    app.setDesktopFileName(build::kBundleIdentifier);
    app.setQuitOnLastWindowClosed(true);
}

}  // namespace pelorin
