#pragma once
// SaveFolderStore: the folder exports are written to. The choice is a folder bookmark under
// "saveFolderBookmark" in the native user defaults (written by the host when the user picks a
// folder); each request resolves it again, refreshes a stale one and drops one whose data is
// unusable, falling back to <videos folder>/Pelorin. A folder that is missing (a drive that is
// unplugged) keeps its bookmark: that request alone falls back, with a WARNING (category
// "SaveFolder"). Nothing is created on disk. Main thread (the user defaults are safe on any
// thread).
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
