#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace pelorin::foundation {
namespace {

// Posters take a plain mutex; the main thread, before it takes it, tells new posters to wait.
// So the main thread waits at most for the posters already at the mutex, never for posters
// that keep coming, while posters among themselves keep the mutex's cheap hand-over.
class PostLock {
public:
    void lock() {  // posters
        while (mainWaits_.load(std::memory_order_acquire)) mainWaits_.wait(true, std::memory_order_acquire);
        mutex_.lock();
    }
    void unlock() { mutex_.unlock(); }
    void lockOnMainThread() {
        mainWaits_.store(true, std::memory_order_release);
        mutex_.lock();
    }
    void unlockOnMainThread() {
        mutex_.unlock();
        mainWaits_.store(false, std::memory_order_release);
        mainWaits_.notify_all();
    }

private:
    std::mutex mutex_;
    std::atomic<bool> mainWaits_{false};
};
static_assert(std::is_trivially_destructible_v<PostLock>);

// The main thread's hold of the lock.
struct MainThreadHold {
    explicit MainThreadHold(PostLock& l) : lock(l) { lock.lockOnMainThread(); }
    ~MainThreadHold() { lock.unlockOnMainThread(); }
    PostLock& lock;
};

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(type()), work_(std::move(work)) {}
    static QEvent::Type type() {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    void run() { work_(); }

private:
    std::function<void()> work_;
};

// Lives on the main thread from just after the application is made until its teardown begins.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != WorkEvent::type()) return QObject::event(e);
        static_cast<WorkEvent*>(e)->run();
        return true;
    }
};

// Trivially destructible, so still whole for a worker that posts while the process exits.
constinit PostLock gLock;
Receiver* gReceiver = nullptr;  // under gLock; written only on the main thread

// Work posted while no receiver lives; under gLock. Never destroyed, like the lock.
std::vector<std::unique_ptr<WorkEvent>>& keptWork() {
    static auto* v = new std::vector<std::unique_ptr<WorkEvent>>;
    return *v;
}

// Normally set during static initialisation, i.e. on the thread that runs main().
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

void post(std::unique_ptr<WorkEvent> work) {
    std::lock_guard lock(gLock);
    if (gReceiver == nullptr) {
        keptWork().push_back(std::move(work));
        return;
    }
    QCoreApplication::postEvent(gReceiver, work.release());
}

// First step of the application's teardown (a post routine), on the main thread.
void unbindFromApplication() {
    Receiver* receiver = nullptr;
    {
        MainThreadHold hold(gLock);
        receiver = gReceiver;
        gReceiver = nullptr;
    }
    delete receiver;  // drops the work it still had; outside the lock, for that work may post
}

// Runs on the main thread as each application is made.
void bindToApplication() {
    auto* receiver = new Receiver;
    gMainThread.store(std::this_thread::get_id());
    {
        MainThreadHold hold(gLock);
        for (auto& w : keptWork()) QCoreApplication::postEvent(receiver, w.release());
        keptWork().clear();
        gReceiver = receiver;
    }
    qAddPostRoutine(unbindFromApplication);  // post routines run once: registered per application
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(bindToApplication)

void MainQueue::async(std::function<void()> work) {
    if (!work) return;
    post(std::make_unique<WorkEvent>(std::move(work)));
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    asyncAt(std::chrono::steady_clock::now() + delay, std::move(work));
}

void MainQueue::asyncAt(std::chrono::steady_clock::time_point deadline, std::function<void()> work) {
    if (!work) return;
    async([deadline, work = std::move(work)]() mutable {
        auto now = std::chrono::steady_clock::now();
        if (deadline <= now) {
            work();
            return;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // On the main thread, where the receiver is written: it lives while this work runs.
        QTimer::singleShot(wait, Qt::PreciseTimer, gReceiver, std::move(work));
    });
}

bool MainQueue::isMainThread() {
    return std::this_thread::get_id() == gMainThread.load();
}

}  // namespace pelorin::foundation
