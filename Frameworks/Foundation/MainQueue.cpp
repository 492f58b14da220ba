#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin::foundation {
namespace {

// Normally initialised during static initialisation, i.e. on the thread that runs main().
const std::thread::id gStartThread = std::this_thread::get_id();

std::mutex& pendingMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>>& pendingWork() {
    static std::vector<std::function<void()>> v;
    return v;
}
std::atomic<bool> gHavePending{false};

void postToApp(QCoreApplication* app, std::function<void()> work) {
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void post(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || gHavePending.load()) {
        std::lock_guard lock(pendingMutex());
        // Looked at again under the lock: work kept by a thread that saw no application yet must
        // not be left behind by a thread that saw it already and found nothing pending.
        app = QCoreApplication::instance();
        if (app == nullptr) {
            pendingWork().push_back(std::move(work));
            gHavePending = true;
            return;
        }
        for (auto& w : pendingWork()) postToApp(app, std::move(w));
        pendingWork().clear();
        gHavePending = false;
        postToApp(app, std::move(work));
        return;
    }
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
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == gStartThread;
}

}  // namespace pelorin::foundation
