// Every reader of a JSON file that may come from outside, given a file that nests 100 000
// levels deep: each treats it as unreadable and goes on (no stack overflow); the stores that
// rewrite their file keep a copy of it first.
#include "App/app/infrastructure/native/preference_store.h"
#include "Frameworks/Foundation/FolderBookmark.h"
#include "Frameworks/Foundation/JsonNesting.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Zoom/ZoomManualStore.h"
#include "Runner/Metadata/RecordingMetadata.h"
#include "tests/App/NativeStub.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

std::string deepArrays() { return std::string(100000, '[') + std::string(100000, ']'); }
std::string deepObjects() {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += "{\"a\":";
    return s + "1" + std::string(50000, '}');
}

void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

int corruptCopies(const std::string& path) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        if (e.path().filename().string().rfind(fs::path(path).filename().string() + ".corrupt-", 0) == 0) ++n;
    return n;
}

struct Reader {
    const char* name;
    // Reads `path` (holding the deep text); true when it was treated as unreadable.
    std::function<bool(const std::string& path)> rejects;
    bool keepsCopy;
};

}  // namespace

TEST(NestedJsonReaders, DeepFilesAreUnreadableEverywhere) {
    const std::vector<Reader> readers = {
        {"native defaults",
         [](const std::string& p) {
             foundation::UserDefaults d(p);
             d.setInteger("after", 7);  // the store still works and writes
             d.synchronize();
             return d.integerForKey("after") == 7 && fs::file_size(p) < 1000;
         },
         true},
        {"UI preferences",
         [](const std::string& p) {
             auto t = app::PreferenceStore::open(p);
             if (!await(t)) return false;
             return !t.result()->contains("a") && app::PreferenceStore::decode(deepArrays()) == std::nullopt;
         },
         true},
        {"manual zoom", [](const std::string& p) { return !ZoomManualStore::read(p + ".mov"); }, false},
        {"cursor sidecar", [](const std::string& p) { return !CursorSidecar::read(p); }, false},
        {"metadata sidecar", [](const std::string& p) { return !readRecordingMetadataFile(p); }, false},
        {"folder bookmark",
         [](const std::string& p) {
             std::ifstream in(p, std::ios::binary);
             std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             return !foundation::FolderBookmark::resolve(bytes);
         },
         false},
    };
    for (const auto& shape : {deepArrays(), deepObjects()}) {
        for (const auto& r : readers) {
            SCOPED_TRACE(r.name);
            const std::string dir = tempFile("nested", std::string(r.name) + std::to_string(shape.size()));
            fs::remove_all(dir);
            // The manual zoom store reads the sidecar named after a movie ("file.json.mov").
            const bool zoom = std::string(r.name) == "manual zoom";
            const std::string path = zoom ? ZoomManualStore::sidecarPath(dir + "/file.json.mov") : dir + "/file.json";
            writeFile(path, shape);
            EXPECT_TRUE(r.rejects(dir + "/file.json"));
            EXPECT_EQ(corruptCopies(path), r.keepsCopy ? 1 : 0);
        }
    }
}

TEST(NestedJsonReaders, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        int limit;
        bool within;
    };
    const std::vector<Case> cases = {
        {"[[[]]]", 3, true},
        {"[[[[]]]]", 3, false},
        {R"({"a":"[[[[[[[["})", 1, true},            // brackets in a string
        {R"({"a":"\"[[[[", "b":[[]]})", 3, true},    // an escaped quote keeps the string open
        {R"({"a":"\\", "b":[[[]]]})", 3, false},       // an escaped backslash ends it
        {"]]]][[[", 3, true},                          // stray closers do not go below zero
    };
    for (const auto& c : cases) EXPECT_EQ(foundation::jsonNestingWithin(c.text, c.limit), c.within) << c.text;
}
