/*
 * Turns the stored folder bookmark into a path at each request, or gives the default folder.
 * folderURL is const yet may write: it renews or removes the bookmark through the ud reference, so
 * that object must outlive the store.
 */
#include "Runner/Services/SaveFolderStore.h"

#include "Frameworks/Foundation/FolderBookmark.h"
#include "Frameworks/Foundation/XdgDirs.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Preferences/PreferenceKeys.h"

namespace pelorin {

SaveFolderStore::SaveFolderStore() : SaveFolderStore(foundation::UserDefaults::standard()) {}

SaveFolderStore::SaveFolderStore(foundation::UserDefaults& defaults) : ud(defaults) {}

std::string SaveFolderStore::defaultFolderURL() {
    std::string videos = foundation::XdgDirs::videosDir();
    // With no videos folder known, a home of "/home/u" leads to "/home/u/Videos/Pelorin".
    if (videos.empty()) videos = foundation::XdgDirs::home() + "/Videos";
    return videos + "/Pelorin";
}

std::string SaveFolderStore::folderURL() const {
    using foundation::FolderBookmark;
    auto data = ud.dataForKey(prefkeys::kSaveFolderBookmark);
    if (!data) return defaultFolderURL();
    auto resolved = FolderBookmark::resolve(*data);
    // Must come before the general failure below, which removes the bookmark and with it the
    // user's choice.
    if (!resolved && resolved.error().code == FolderBookmark::folderMissing) {
        // An unplugged drive comes back: the choice stays, this request falls back.
        NativeLogger::warning("SaveFolder", "Chosen save folder is missing; using the default folder for now",
                              {{"error", resolved.error().description}, {"fallback", defaultFolderURL()}});
        return defaultFolderURL();
    }
    if (!resolved) {
        ud.removeObject(prefkeys::kSaveFolderBookmark);
        return defaultFolderURL();
    }
    // A stale bookmark still resolved, but its path is used only if a new bookmark can be made and
    // stored.
    if (resolved->isStale) {
        auto fresh = FolderBookmark::create(resolved->path);
        if (!fresh) {
            ud.removeObject(prefkeys::kSaveFolderBookmark);
            return defaultFolderURL();
        }
        ud.setData(prefkeys::kSaveFolderBookmark, fresh.value());
    }
    return resolved->path;
}

}  // namespace pelorin
