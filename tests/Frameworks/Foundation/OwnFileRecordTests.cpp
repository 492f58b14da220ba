// A record names one file only while that file is the one it recorded: the same inode, or, when
// the file was made before its identity could be noted, one still empty.
#include "Frameworks/Foundation/OwnFileRecord.h"

#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelorin::foundation;
namespace fs = std::filesystem;

namespace {

FileIdentity identityOf(const std::string& path) {
    const auto identity = FileSystem::identityOf(path);
    EXPECT_TRUE(identity) << path;
    return identity.value_or(FileIdentity{});
}

}  // namespace

TEST(OwnFileRecord, NamesAFileOnlyWhileItIsTheOneRecorded) {
    const std::string dir = pelorin::test::tempFolder("foundation", "own-file-record");
    const std::string records = dir + "/records";
    struct Case {
        const char* why;
        bool noteIdentity;
        std::string bytesAfter;  // written to the file after it was recorded
        bool replaced;           // ours given its final name, another program's file made under the name
        bool named;
    };
    const Case cases[] = {
        {"made and noted, then written", true, "frames", false, true},
        {"another program's file under the name now", true, "theirs", true, false},
        {"made before its identity was noted: still empty", false, "", false, true},
        {"not noted and not empty: no telling whose", false, "theirs", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(records);
        const std::string file = dir + "/.Clip.export-Ab12Cd";
        fs::remove(file);
        auto record = OwnFileRecord::begin(records, file);
        ASSERT_TRUE(record.ok()) << record.error().description;
        std::ofstream(file).close();
        if (c.noteIdentity) ASSERT_TRUE(record.value().made(identityOf(file)).ok());
        if (c.replaced) {
            fs::rename(file, dir + "/Clip.mov");
            std::ofstream(file).close();
        }
        std::ofstream(file, std::ios::app) << c.bytesAfter;

        const auto found = OwnFileRecord::readAll(records);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].path, file);
        EXPECT_EQ(OwnFileRecord::isRecordedFile(found[0]), c.named);
        record.value().finish();
        EXPECT_TRUE(OwnFileRecord::readAll(records).empty()) << "finished, the record is gone";
    }
}
