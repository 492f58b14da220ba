/*
 * Answers menu texts from a table that starts as a copy of the English defaults and is then
 * overwritten key by key. Lookups and updates share one lock, and a lookup returns a copy, so its
 * result stays valid after later updates.
 */
#include "Runner/Overlays/Strings/NativeStringsStore.h"

namespace pelorin {

// Built on the first call and never changed afterwards, so it can be read without the lock.
const std::map<std::string, std::string>& NativeStringsStore::englishDefaults() {
    static const std::map<std::string, std::string> defaults = {
        {"menu.startRecording", "Start Recording"},
        {"menu.stopRecording", "Stop Recording"},
        {"menu.openApp", "Open Pelorin"},
        {"menu.quit", "Quit Pelorin"},
        {"accessibility.startRecording", "Start recording"},
        {"accessibility.stopRecording", "Stop recording"},
    };
    return defaults;
}

NativeStringsStore::NativeStringsStore() : cache_(englishDefaults()) {}

NativeStringsStore& NativeStringsStore::shared() {
    static NativeStringsStore store;  // thread-safe one-time initialisation
    return store;
}

std::string NativeStringsStore::string(const std::string& key) const {
    std::lock_guard g(lock_);
    // An empty text stored by an update counts as found and is returned as it is.
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    const auto& defaults = englishDefaults();
    if (auto it = defaults.find(key); it != defaults.end()) return it->second;
    return key;
}

void NativeStringsStore::update(const std::map<std::string, std::string>& texts) {
    std::lock_guard g(lock_);
    for (const auto& [k, v] : texts) cache_[k] = v;
}

}  // namespace pelorin
