#pragma once
// SaveFolderStore: the folder exports are written to. The choice is a folder bookmark under
// "saveFolderBookmark" in the native user defaults (written by the host when the user picks a
// folder); each request resolves it again, refreshes a stale one and drops one that can no
// longer be used, falling back to <videos folder>/Pelorin. Nothing is created or checked on
// disk, and nothing is logged. Main thread (the user defaults are safe on any thread).
#include "Frameworks/Foundation/UserDefaults.h"

#include <string>

namespace pelorin {

class SaveFolderStore {
public:
    SaveFolderStore();  // the standard user defaults
    explicit SaveFolderStore(foundation::UserDefaults& defaults);

    std::string folderURL() const;
    static std::string defaultFolderURL();

    foundation::UserDefaults& ud;
};

}  // namespace pelorin
