// Naming of exported files: outside names made safe, the folder, the format's extension and
// the first free name.
#include "Runner/Capture/ExportOutputPath.h"

#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelorin;
namespace fs = std::filesystem;

namespace {

// Files left by an earlier run would count as taken names and shift the expected counters, so the
// folder is emptied first.
std::string freshFolder(const std::string& name) {
    const auto path = test::tempFile("exportname", name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// The temporary stream is closed at the end of the statement, so the file exists when the next
// line looks for a free name.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

}  // namespace

TEST(ExportOutputPath, OutsideNamesAreMadeSafe) {
    struct Case {
        const char* why;
        std::optional<std::string> filename;
        std::optional<std::string> base;  // none: refused
    };
    // The extension is judged before separators are replaced: in "dir.v2/clip" the dot belongs to
    // the folder part, and replacing first would cut the name to "dir". Removing the extension can
    // also leave a refused name, as "...mov" becomes "..". The NUL case gives its length of 9
    // because a plain literal would end at the NUL.
    const Case cases[] = {
        {"no name", std::nullopt, "processed"},
        {"empty name", std::string(), "processed"},
        {"own extension removed", "My clip.mov", "My clip"},
        {"only the last extension goes", "take.1.mp4", "take.1"},
        {"separators become dashes", "../../etc/passwd", "..-..-etc-passwd"},
        {"absolute path stays a name", "/tmp/out", "-tmp-out"},
        {"extension of the last component only", "dir.v2/clip", "dir.v2-clip"},
        {"control characters", "a\tb\nc\x7f", "a-b-c-"},
        {"NUL inside", std::string("evil\0.mov", 9), "evil-"},
        {"a dot is refused", ".", std::nullopt},
        {"two dots are refused", "..", std::nullopt},
        {"three dots leave two", "...", std::nullopt},
        {"two dots with an extension", "...mov", std::nullopt},
        {"hidden name kept", ".clip", ".clip"},
        {"unicode kept", "Résumé ✓.mov", "Résumé ✓"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto base = ExportOutputPath::baseName(c.filename);
        if (!c.base) {
            EXPECT_FALSE(base.ok());
            // A refused name has no value to compare, so the case ends here.
            continue;
        }
        ASSERT_TRUE(base.ok()) << base.error().description;
        EXPECT_EQ(*base, *c.base);
    }
}

TEST(ExportOutputPath, LongNamesAreCappedOnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 200; ++i) name += "é";  // 400 bytes
    auto base = ExportOutputPath::baseName(name + ".mov");
    ASSERT_TRUE(base.ok());
    EXPECT_LE(base->size(), ExportOutputPath::kMaxBaseBytes);
    // In UTF-8 "é" takes two bytes, so an odd length would mean that the cap had split a
    // character.
    EXPECT_EQ(base->size() % 2, 0u) << "no half character at the end";

    // The longest name with a counter and the working file's affixes fits the name limit.
    const auto dir = freshFolder("long");
    const std::string longest = std::string(ExportOutputPath::kMaxBaseBytes, 'a');
    touch(dir + "/" + longest + ".mov");
    const auto path = ExportOutputPath::firstFreePath(dir, longest, "mov");
    EXPECT_EQ(fs::path(path).filename().string(), longest + " (1).mov");
    // Really creates the file, which shows that the file system accepts a name of this length.
    std::ofstream probe(path);
    EXPECT_TRUE(probe.good());
    // The leading dot, the counter and the suffix add 1 + 7 + 14 = 22 bytes, so kMaxBaseBytes can
    // be at most 232 before this fails.
    EXPECT_LT(("." + longest + " (9999).export-XXXXXX").size(), 255u);
}

TEST(ExportOutputPath, FormatsCollisionsAndFolders) {
    struct FormatCase {
        const char* format;
        const char* extension;
        bool hasType;
    };
    // Formats are matched without regard to case, and an unknown or empty one falls back to mov.
    // GIF has an extension but no file type, so callers have to handle the missing value.
    for (const auto& c : {FormatCase{"mp4", "mp4", true}, FormatCase{"MP4", "mp4", true}, FormatCase{"m4v", "m4v", true},
                          FormatCase{"mov", "mov", true}, FormatCase{"GIF", "gif", false}, FormatCase{"webm", "mov", true},
                          FormatCase{"", "mov", true}}) {
        SCOPED_TRACE(c.format);
        const auto f = ExportOutputPath::exportFormat(c.format);
        EXPECT_EQ(f.extension, c.extension);
        EXPECT_EQ(f.fileType.has_value(), c.hasType);
    }

    const auto save = freshFolder("save");
    const auto other = freshFolder("other");
    EXPECT_EQ(*ExportOutputPath::resolve(std::nullopt, std::string(), save, "mov"), save + "/processed.mov");
    // With the plain name and (1) both taken, the search has to go on to (2). The .mov of the
    // requested name is dropped before the new extension is added.
    touch(save + "/My clip.mp4");
    touch(save + "/My clip (1).mp4");
    EXPECT_EQ(*ExportOutputPath::resolve("My clip.mov", std::nullopt, save, "mp4"), save + "/My clip (2).mp4");
    // A check that follows links would report this name as free, because the target doesn't exist,
    // and writing there would create a file at the link's target.
    fs::create_symlink(save + "/nowhere", save + "/dangling.mov");
    EXPECT_EQ(*ExportOutputPath::resolve("dangling", std::nullopt, save, "mov"), save + "/dangling (1).mov")
        << "a dangling link is a taken name";

    struct FolderCase {
        const char* why;
        std::optional<std::string> directoryOverride;
        std::string folder;
    };
    // An override counts only if it is an absolute path without control characters; otherwise the
    // save folder is used and no error is raised.
    const FolderCase folders[] = {
        {"none", std::nullopt, save},
        {"empty", std::string(), save},
        {"absolute", other, other},
        {"relative is not used", std::string("Movies/exports"), save},
        {"dot relative is not used", std::string("../elsewhere"), save},
        {"control character is not used", other + "\n", save},
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ExportOutputPath::folder(c.directoryOverride, save), c.folder);
    }
    // The slashes become dashes, so "../../x" turns into the plain file name "..-..-x.mp4" inside
    // the chosen folder.
    const auto path = *ExportOutputPath::resolve("../../x", other, save, "mp4");
    EXPECT_EQ(fs::path(path).parent_path().string(), other) << "the name never leaves its folder";
}
