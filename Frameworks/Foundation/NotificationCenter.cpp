/*
 * Calls observers from a snapshot of the matching entries rather than from the live list. The
 * three-argument post() packs its arguments and forwards to the other overload, which copies
 * entries under the mutex and looks each token up again before its call. A removal made by one
 * observer therefore takes effect for the later ones, while an observer added meanwhile first
 * hears the next post().
 */
#include "Frameworks/Foundation/NotificationCenter.h"

#include <algorithm>

namespace pelorin::foundation {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    ObserverToken token = nextToken_++;
    // Shared, so the snapshot in post() copies a pointer and an observer that removes itself stays
    // alive until its call returns.
    entries_.push_back(Entry{token, name, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const std::string& name, nlohmann::json userInfo, std::any object) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<Entry> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e.name.empty() || e.name == notification.name) targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        {
            std::lock_guard lock(mutex_);
            bool stillThere =
                std::any_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.token == e.token; });
            if (!stillThere) continue;
        }
        if (*e.observer) (*e.observer)(notification);
    }
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace pelorin::foundation
