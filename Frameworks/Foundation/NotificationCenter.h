#pragma once
// The default notification centre: named notifications with an optional sender object and a
// JSON user-info dictionary.
//
// Delivery is synchronous, on the thread that calls post(), like the platform's centre: every
// observer registered for the name (or for every name, with an empty name) when post() starts
// is called in registration order, unless it was removed before its turn. Observers that must
// run on the main thread hop there themselves (MainQueue::async). The centre is thread-safe;
// no lock is held while an observer runs, so observers may add or remove observers and post.
#include <nlohmann/json.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelorin::foundation {

struct Notification {
    std::string name;
    std::any object;            // the sender (e.g. a capture device); empty when none
    nlohmann::json userInfo;    // an object (possibly empty)
};

using ObserverToken = uint64_t;  // 0 is never a valid token

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& shared();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification.
    ObserverToken addObserver(const std::string& name, Observer observer);
    void removeObserver(ObserverToken token);

    void post(const std::string& name, nlohmann::json userInfo = nlohmann::json::object(), std::any object = {});
    void post(const Notification& notification);

    size_t observerCount() const;

private:
    struct Entry {
        ObserverToken token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    ObserverToken nextToken_ = 1;
};

}  // namespace pelorin::foundation
