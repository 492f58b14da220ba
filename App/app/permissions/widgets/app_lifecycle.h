#pragma once
// The application's "resumed" notification: emitted each time the application becomes active
// again (the user returns from another window, such as the system settings).
// Threads and ownership: main thread; one process-wide instance, a child of the application.
#include <QObject>

namespace pelorin::app {

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();
    // What the platform reports as a return to the active state; tests call it directly.
    void notifyResumed() { emit resumed(); }

signals:
    void resumed();

private:
    explicit AppLifecycle(QObject* parent);
};

}  // namespace pelorin::app
