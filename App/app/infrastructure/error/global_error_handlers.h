#pragma once
// The UI's process-wide error hooks. Uncaught errors of detached tasks go to the developer log
// "pelorin.platform" and count as handled; errors raised while building a view go to the
// developer log "pelorin.ui" and the view is replaced by the error view
// (AppErrorViewBuilder). Neither writes to Log or the log file.
// Threads and ownership: main thread; static state only.
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

namespace pelorin::app {

class GlobalErrorHandlers {
public:
    static void install();
    static bool installed();
    // Developer-log entries (stderr through Qt's logging categories).
    static void reportUncaught(std::exception_ptr error);
    static void reportFrameworkError(const QString& what);
    // Builds a view with `build`; an exception becomes the error view in its place.
    static QWidget* buildGuarded(const std::function<QWidget*()>& build, QWidget* parent);
    // Count of uncaught async errors reported (tests).
    static int uncaughtCount();
};

}  // namespace pelorin::app
