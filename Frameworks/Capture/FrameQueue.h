#pragma once
// A bounded FIFO between two pipeline threads. The producer either waits for room (push) or
// gives the item up when the queue is full (tryPush, which counts the drop; or
// tryPushOrReplaceLast, which may put it in place of the last item instead). close() wakes
// everyone: pushes then fail and pop() returns what is left, then nothing.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace pelorin::capture {

template <class T>
class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}

    // Waits for room; false when the queue was closed.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // Never waits; a full (or closed) queue drops the item and counts it.
    bool tryPush(T item) {
        return tryPushOrReplaceLast(std::move(item), [](const T&) { return false; });
    }

    // Like tryPush, but when the queue is full and supersedes(last item) says the new item may
    // stand in for it, the new item takes its place (not a drop).
    template <class Supersedes>
    bool tryPushOrReplaceLast(T item, Supersedes supersedes) {
        std::lock_guard lock(mutex_);
        if (!closed_ && items_.size() >= capacity_ && !items_.empty() && supersedes(items_.back())) {
            items_.back() = std::move(item);
            return true;
        }
        if (closed_ || items_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // Waits for an item; nothing once the queue is closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    uint64_t dropped() const {
        std::lock_guard lock(mutex_);
        return dropped_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    size_t capacity() const { return capacity_; }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<T> items_;
    bool closed_ = false;
    uint64_t dropped_ = 0;
};

}  // namespace pelorin::capture
