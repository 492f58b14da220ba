#pragma once
// An object built in storage the test keeps. Once ended, its bytes are zeroed and stay the
// test's, so that work which outlived it (a coroutine resuming, a callback) and writes into it
// shows as bytes no longer zero, in any build, in place of a write into freed heap that may or
// may not crash.
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace pelorin::test {

template <class T>
class GoneObject {
public:
    template <class... Args>
    explicit GoneObject(Args&&... args) : object_(new (storage_) T(std::forward<Args>(args)...)) {}
    ~GoneObject() {
        if (object_) object_->~T();
    }
    GoneObject(const GoneObject&) = delete;
    GoneObject& operator=(const GoneObject&) = delete;

    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }

    // Destroys the object and zeroes its bytes.
    void end() {
        object_->~T();
        object_ = nullptr;
        std::memset(storage_, 0, sizeof(T));
    }
    // True while nothing wrote into the ended object.
    bool untouched() const {
        return std::all_of(storage_, storage_ + sizeof(T), [](unsigned char b) { return b == 0; });
    }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
    T* object_;
};

// Runs the event loop until a call queued now has run, and with it everything queued before
// (a coroutine's resumption already queued, say).
inline void runQueuedSoFar() {
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    waitComes([&ran] { return ran; }, "a call queued behind the work under way");
}

}  // namespace pelorin::test
