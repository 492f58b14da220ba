/*
 * Turns exceptions into lines of Qt's developer log: those passed on from asynchronous work are
 * counted and logged, those thrown while a widget is built are logged and answered with an error
 * widget.
 */
#include "App/app/infrastructure/error/global_error_handlers.h"

#include "App/app/shell/app_error_view.h"
#include "App/app/infrastructure/async/task.h"

#include <QLoggingCategory>

namespace pelorin::app {

Q_LOGGING_CATEGORY(lcPlatform, "pelorin.platform")
Q_LOGGING_CATEGORY(lcUi, "pelorin.ui")

namespace {
bool gInstalled = false;
int gUncaught = 0;

// Rethrowing is the standard way to look inside an exception_ptr. Doing so with a null one is
// undefined, hence the test, and null gives "no error".
QString describe(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QStringLiteral("no error");
}
}  // namespace

void reportUncaughtAsyncError(std::exception_ptr error) { GlobalErrorHandlers::reportUncaught(error); }

void GlobalErrorHandlers::install() { gInstalled = true; }
bool GlobalErrorHandlers::installed() { return gInstalled; }
int GlobalErrorHandlers::uncaughtCount() { return gUncaught; }

void GlobalErrorHandlers::reportUncaught(std::exception_ptr error) {
    ++gUncaught;
    qCWarning(lcPlatform).noquote() << "Uncaught root isolate error:" << describe(error);
}

void GlobalErrorHandlers::reportFrameworkError(const QString& what) {
    qCWarning(lcUi).noquote() << "A framework error occurred:" << what;
}

// `parent` goes to the error view alone. A widget from `build` is returned as it came, even if
// null, and is not parented here.
QWidget* GlobalErrorHandlers::buildGuarded(const std::function<QWidget*()>& build, QWidget* parent) {
    try {
        return build();
    } catch (const std::exception& e) {
        reportFrameworkError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportFrameworkError(QStringLiteral("unknown exception"));
    }
    return AppErrorViewBuilder::build(parent);
}

}  // namespace pelorin::app
