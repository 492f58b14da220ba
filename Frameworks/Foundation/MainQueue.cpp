#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <thread>
#include <vector>

namespace pelorin::foundation {
namespace {

// Normally initialised during static initialisation, i.e. on the thread that runs main().
const std::thread::id gStartThread = std::this_thread::get_id();

// Held while work is handed to the application, and by the application's teardown when it
// marks itself gone: a thread never posts to an application that is being freed. Neither is
// ever destroyed: a worker still ending while the process exits may post after the statics
// have gone (its work is kept, never run).
std::mutex& postMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<std::function<void()>>& pendingWork() {
    static auto* v = new std::vector<std::function<void()>>;
    return *v;
}
QCoreApplication* gWatched = nullptr;  // the application whose teardown marks it gone
bool gGone = false;                    // its teardown has begun

void markApplicationGone() {
    std::lock_guard lock(postMutex());
    gGone = true;
}

void postToApp(QCoreApplication* app, std::function<void()> work) {
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// The application work may be posted to, or null (none yet, or one going); under postMutex.
QCoreApplication* liveApplicationLocked() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        gWatched = nullptr;  // a next application may come at the same address
        return nullptr;
    }
    if (app != gWatched) {
        // Runs first in the application's destructor, before it is freed.
        qAddPostRoutine(markApplicationGone);
        gWatched = app;
        gGone = false;
    }
    return gGone ? nullptr : app;
}

void post(std::function<void()> work) {
    std::lock_guard lock(postMutex());
    QCoreApplication* app = liveApplicationLocked();
    if (app == nullptr) {
        pendingWork().push_back(std::move(work));
        return;
    }
    for (auto& w : pendingWork()) postToApp(app, std::move(w));
    pendingWork().clear();
    postToApp(app, std::move(work));
}

}  // namespace

void MainQueue::async(std::function<void()> work) {
    if (!work) return;
    post(std::move(work));
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    asyncAt(std::chrono::steady_clock::now() + delay, std::move(work));
}

void MainQueue::asyncAt(std::chrono::steady_clock::time_point deadline, std::function<void()> work) {
    if (!work) return;
    post([deadline, work = std::move(work)]() mutable {
        auto now = std::chrono::steady_clock::now();
        if (deadline <= now) {
            work();
            return;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QTimer::singleShot(wait, Qt::PreciseTimer, app, std::move(work));
    });
}

bool MainQueue::isMainThread() {
    std::lock_guard lock(postMutex());
    QCoreApplication* app = liveApplicationLocked();
    if (app != nullptr) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == gStartThread;
}

}  // namespace pelorin::foundation
