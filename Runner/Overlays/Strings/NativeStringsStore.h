#pragma once
// The texts of the native menus in the UI's language: one shared table of texts by key, with an
// English default for each known key. The UI replaces texts with "cacheLocalizedStrings".
//
// Threads and ownership: one process-wide store, made on first use; every read and update takes
// its lock for the whole call, so a reader never sees half an update.
#include <map>
#include <mutex>
#include <string>

namespace pelorin {

class NativeStringsStore {
public:
    static NativeStringsStore& shared();

    // The cached text; else the key's English default; else the key itself.
    std::string string(const std::string& key) const;
    // Writes every given pair; keys not given keep their texts; nothing is removed.
    void update(const std::map<std::string, std::string>& texts);

    // The keys and their English defaults, in the order the UI sends them.
    static const std::map<std::string, std::string>& englishDefaults();

    NativeStringsStore();

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> cache_;
};

}  // namespace pelorin
