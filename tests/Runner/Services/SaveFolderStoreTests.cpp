/*
 * Checks which folder the save-folder store answers with and what it does to the bookmark kept in
 * the user defaults. Each test keeps its defaults in a file under its own temporary root, changes
 * the bookmark or the folder on disk, and asks the store again. The first walks one store through
 * a chain of states; the second looks inside the bookmark left behind by a rename.
 */
#include "Runner/Services/SaveFolderStore.h"

#include "Frameworks/Foundation/FolderBookmark.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Runner/Services/WorkspaceFixture.h"

using namespace pelorin;
using pelorin::test::WorkspaceTest;

TEST_F(WorkspaceTest, SaveFolderFromTheBookmarkOrTheDefault) {
    foundation::UserDefaults ud(root + "/defaults.json");
    SaveFolderStore store(ud);
    const std::string def = root + "/videos/Pelorin";
    const std::string chosen = root + "/chosen", moved = root + "/moved";
    std::filesystem::create_directories(chosen);
    auto bookmark = foundation::FolderBookmark::create(chosen);
    ASSERT_TRUE(bookmark.ok());

    struct Case {
        const char* why;
        std::function<void()> arrange;
        std::string folder;
        bool keyKept;
    };
    // The order matters, because the rows share the defaults and the folders: the rename turns
    // chosen into moved, the next row deletes moved, and the last creates it again.
    const Case cases[] = {
        {"no bookmark: the default folder, whether or not it exists", [&] { ud.removeObject(prefkeys::kSaveFolderBookmark); },
         def, false},
        {"valid bookmark", [&] { ud.setData(prefkeys::kSaveFolderBookmark, bookmark.value()); }, chosen, true},
        {"bytes that are no bookmark are dropped",
         [&] { ud.setData(prefkeys::kSaveFolderBookmark, std::vector<uint8_t>{1, 2, 3}); }, def, false},
        {"folder renamed: stale, resolved and refreshed",
         [&] {
             // Stored anew because the row before left the defaults without a bookmark.
             ud.setData(prefkeys::kSaveFolderBookmark, bookmark.value());
             std::filesystem::rename(chosen, moved);
         },
         moved, true},
        {"folder missing (an unplugged drive): kept, this request falls back",
         [&] { std::filesystem::remove_all(moved); }, def, true},
        {"folder back: chosen again", [&] { std::filesystem::create_directories(moved); }, moved, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.arrange();
        EXPECT_EQ(store.folderURL(), c.folder);
        // Tells apart two fallbacks that return the same default folder: unreadable bytes are
        // removed from the defaults, while the bookmark of a missing folder stays so that it can
        // work again later.
        EXPECT_EQ(ud.dataForKey(prefkeys::kSaveFolderBookmark).has_value(), c.keyKept);
    }
    EXPECT_EQ(std::filesystem::path(SaveFolderStore::defaultFolderURL()).filename(), "Pelorin");
}

TEST_F(WorkspaceTest, AStaleBookmarkIsReplacedByAFreshOne) {
    foundation::UserDefaults ud(root + "/defaults.json");
    SaveFolderStore store(ud);
    std::filesystem::create_directories(root + "/a");
    ud.setData(prefkeys::kSaveFolderBookmark, foundation::FolderBookmark::create(root + "/a").value());
    std::filesystem::rename(root + "/a", root + "/b");
    EXPECT_EQ(store.folderURL(), root + "/b");
    // Resolves the stored bytes instead of trusting the returned path. Had the store followed the
    // rename without saving a new bookmark, this one would still be stale.
    auto fresh = foundation::FolderBookmark::resolve(*ud.dataForKey(prefkeys::kSaveFolderBookmark));
    ASSERT_TRUE(fresh.ok());
    EXPECT_FALSE(fresh->isStale);
    EXPECT_EQ(fresh->path, root + "/b");
}
