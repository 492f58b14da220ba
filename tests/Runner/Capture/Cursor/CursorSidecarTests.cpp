/*
 * Checks the JSON form of a cursor recording from text to file: the sidecar's path, encode and
 * decode, the base64 of the pixels, and read and write on disk. Decoding is strict about structure
 * and types and rejects a file whole, yet lets through sprites whose size does not fit their
 * pixels; pixelsMatchSize reports those afterwards. Most decode cases are built by file() from one
 * good sprite and one good frame, so a case differs from a valid document in one place. Tests that
 * touch the disk work in a folder named after the running test.
 */
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelorin;
namespace fs = std::filesystem;

namespace {

// The folder carries the running test's name, so tests do not meet each other's files. It can be
// called only from inside a test, since current_test_info() is null outside one.
fs::path tempDir() {
    return pelorin::test::tempFolder("sidecar", ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Eight base64 characters with two of padding are 8 / 4 * 3 - 2 = 4 bytes, just what a 1 x 1 image
// of four bytes a pixel needs, so this sprite is valid in size too.
const char* kGoodSprite = R"({"id":0,"width":1,"height":1,"hotspotX":0,"hotspotY":0,"pixels":"AAAAAA=="})";
const char* kGoodFrame = R"({"t":0,"x":0.5,"y":0.25,"spriteID":0})";

// Takes the inside of each array as ready text: several entries are passed joined by commas, and
// an empty string gives an empty array.
std::string file(const std::string& sprites, const std::string& frames) {
    return R"({"sprites":[)" + sprites + R"(],"frames":[)" + frames + "]}";
}

}  // namespace

// A dot counts only in the last path component: the one in the folder b.c is left alone, so
// /a/b.c/clip gains an extension instead of being cut at the folder.
TEST(CursorSidecar, SidecarPathReplacesTheLastExtension) {
    EXPECT_EQ(CursorSidecar::sidecarPath("/a/b/clip.mov"), "/a/b/clip.cursor.json");
    EXPECT_EQ(CursorSidecar::sidecarPath("/a/b.c/clip.x.mp4"), "/a/b.c/clip.x.cursor.json");
    EXPECT_EQ(CursorSidecar::sidecarPath("/a/b.c/clip"), "/a/b.c/clip.cursor.json");
}

TEST(CursorSidecar, EmptyRecordingEncodesCompactly) {
    auto text = CursorSidecar::encode(CursorRecording{});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), R"({"sprites":[],"frames":[]})");
    auto back = CursorSidecar::decode(text.value());
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back->sprites.empty());
    EXPECT_TRUE(back->frames.empty());
}

TEST(CursorSidecar, RoundTripKeepsEverythingInKeyOrder) {
    CursorRecording r;
    r.sprites.push_back(CursorSprite{0, 2, 1, 1.5, 0.25, {1, 2, 3, 4, 5, 6, 7, 8}});
    r.sprites.push_back(CursorSprite{1, 1, 1, 0, 0, {0, 0, 0, 0}});
    r.frames.push_back(CursorFrame{0, 0.5, 0.25, 0});
    // A position outside 0 to 1 and the sprite id -1 are legal data and must survive, not be
    // limited or dropped.
    r.frames.push_back(CursorFrame{0.0167, 1.2, 0.25, -1});
    auto text = CursorSidecar::encode(r);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->find(' '), std::string::npos);
    // Found at index 0 means the text starts with it, which fixes the order of the keys. The 2 x 1
    // sprite has 8 bytes, hence 12 base64 characters ending in one padding sign.
    EXPECT_EQ(text->find(R"({"sprites":[{"id":0,"width":2,"height":1,"hotspotX":1.5,"hotspotY":0.25,"pixels":"AQIDBAUGBwg="})"),
              0u);
    EXPECT_NE(text->find(R"({"t":0.0167,"x":1.2,"y":0.25,"spriteID":-1})"), std::string::npos);
    auto back = CursorSidecar::decode(text.value());
    ASSERT_TRUE(back.ok()) << back.error().description;
    // Compares doubles exactly, so encode must write enough digits for a value such as 0.0167 to
    // read back as the same double.
    EXPECT_EQ(back.value(), r);
}

TEST(CursorSidecar, DocumentedExampleAndLenientCases) {
    // Extra keys are ignored at every level.
    auto a = CursorSidecar::decode(
        R"({"v":2,"sprites":[{"id":0,"width":1,"height":1,"hotspotX":8,"hotspotY":8.0,"pixels":"AAAAAA==","extra":true}],)"
        R"("frames":[{"t":0,"x":0.5,"y":0.25,"spriteID":7,"why":null}]})");
    ASSERT_TRUE(a.ok()) << a.error().description;
    // 8 and 8.0 read the same; a spriteID naming no sprite decodes.
    EXPECT_DOUBLE_EQ(a->sprites[0].hotspotX, 8.0);
    EXPECT_DOUBLE_EQ(a->sprites[0].hotspotY, 8.0);
    EXPECT_EQ(a->frames[0].spriteID, 7);
    // Whole numbers written with a fraction of zero are integers; escaped solidus in base64.
    auto b = CursorSidecar::decode(
        R"({"sprites":[{"id":0.0,"width":1,"height":1,"hotspotX":0,"hotspotY":0,"pixels":"\/\/\/\/"}],"frames":[]})");
    ASSERT_TRUE(b.ok()) << b.error().description;
    // The JSON escapes give four solidus characters, each worth six one bits: 24 bits, or three
    // bytes of 0xFF. A 1 x 1 sprite needs four bytes, hence the size mismatch below.
    EXPECT_EQ(b->sprites[0].pixels, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    // The pixel length is not compared with the size (by design); readers ask pixelsMatchSize().
    EXPECT_FALSE(b->sprites[0].pixelsMatchSize());
    auto c = CursorSidecar::decode(file(kGoodSprite, kGoodFrame));
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(c->sprites[0].pixelsMatchSize());
}

TEST(CursorSidecar, MalformedFilesAreRejectedWhole) {
    const std::string S = kGoodSprite, F = kGoodFrame;
    auto sprite = [](const std::string& fields) { return "{" + fields + "}"; };
    // Lacks pixels on purpose: the rows append their own broken pixels field, and one row uses it
    // as it is.
    const std::string baseSprite = R"("id":0,"width":1,"height":1,"hotspotX":0,"hotspotY":0)";
    struct Case { const char* why; std::string text; };
    // The truncated row stops after the sprite's height, inside an open object. The id beyond
    // int64 is one above its largest value, 9223372036854775807. The last row puts a bad frame
    // after a good one, to show that the good one is not kept either.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"not json", "{sprites"},
        {"truncated", file(S, F).substr(0, 40)},
        {"array at top", "[]"},
        {"no frames", R"({"sprites":[]})"},
        {"no sprites", R"({"frames":[]})"},
        {"frames null", R"({"sprites":[],"frames":null})"},
        {"frames object", R"({"sprites":[],"frames":{}})"},
        {"sprite not object", file("1", F)},
        {"sprite lacks pixels", file(sprite(baseSprite), F)},
        {"sprite lacks id", file(sprite(R"("width":1,"height":1,"hotspotX":0,"hotspotY":0,"pixels":"")"), F)},
        {"width string", file(sprite(R"("id":0,"width":"1","height":1,"hotspotX":0,"hotspotY":0,"pixels":"")"), F)},
        {"width fraction", file(sprite(R"("id":0,"width":1.5,"height":1,"hotspotX":0,"hotspotY":0,"pixels":"")"), F)},
        {"id beyond int64", file(sprite(R"("id":9223372036854775808,"width":1,"height":1,"hotspotX":0,"hotspotY":0,"pixels":"")"), F)},
        {"id huge float", file(sprite(R"("id":1e30,"width":1,"height":1,"hotspotX":0,"hotspotY":0,"pixels":"")"), F)},
        {"hotspot bool", file(sprite(R"("id":0,"width":1,"height":1,"hotspotX":true,"hotspotY":0,"pixels":"")"), F)},
        {"hotspot null", file(sprite(R"("id":0,"width":1,"height":1,"hotspotX":null,"hotspotY":0,"pixels":"")"), F)},
        {"pixels number", file(sprite(baseSprite + R"(,"pixels":5)"), F)},
        {"bad base64 char", file(sprite(baseSprite + R"(,"pixels":"AA*A")"), F)},
        {"bad base64 length", file(sprite(baseSprite + R"(,"pixels":"AAA")"), F)},
        {"base64 inner padding", file(sprite(baseSprite + R"(,"pixels":"A=AA")"), F)},
        {"base64 padding mid-text", file(sprite(baseSprite + R"(,"pixels":"AA==AAAA")"), F)},
        {"base64 whitespace", file(sprite(baseSprite + R"(,"pixels":"AAAA\nAAAA")"), F)},
        {"frame not object", file(S, "[]")},
        {"frame lacks t", file(S, R"({"x":0.5,"y":0.25,"spriteID":0})")},
        {"frame t string", file(S, R"({"t":"0","x":0.5,"y":0.25,"spriteID":0})")},
        {"frame spriteID fraction", file(S, R"({"t":0,"x":0.5,"y":0.25,"spriteID":0.5})")},
        {"frame spriteID null", file(S, R"({"t":0,"x":0.5,"y":0.25,"spriteID":null})")},
        {"one bad frame among good", file(S, F + "," + R"({"t":0,"x":"a","y":0.25,"spriteID":0})")},
    };
    for (const auto& c : cases) {
        auto r = CursorSidecar::decode(c.text);
        EXPECT_FALSE(r.ok()) << c.why;
    }
}

TEST(CursorSidecar, BadSpriteSizesCostOnlyThatSpritesImage) {
    const fs::path dir = tempDir();
    const std::string path = (dir / "take.cursor.json").string();
    // Width and height are passed as text, so the numbers reach the JSON digit by digit without
    // going through a C++ integer first.
    auto sprite = [](int id, const std::string& w, const std::string& h, const std::string& pixels) {
        return R"({"id":)" + std::to_string(id) + R"(,"width":)" + w + R"(,"height":)" + h +
               R"(,"hotspotX":0,"hotspotY":0,"pixels":")" + pixels + R"("})";
    };
    struct Case { const char* why; std::string w, h; bool usable; };
    // The sizes fit int64, so decoding accepts them and the size check has to catch them.
    // 4611686018427387904 is 2^62: times 4 and times 4 bytes it is 2^66, which wraps to 0 in 64
    // bits. Two negative sides have a positive product, so the sign of the product alone would not
    // reveal them.
    const std::vector<Case> cases = {
        {"good 1 x 1", "1", "1", true},
        {"zero width", "0", "1", false},
        {"negative height", "1", "-4", false},
        {"oversized", "100000", "100000", false},
        {"byte count overflows", "4611686018427387904", "4", false},
        {"both sides hugely negative", "-9223372036854775807", "-2", false},
    };
    std::string sprites;
    for (size_t i = 0; i < cases.size(); ++i)
        sprites += (i ? "," : "") + sprite(int(i), cases[i].w, cases[i].h, "AAAAAA==");
    // The unnamed stream closes at the end of this statement, so the text is on disk before read
    // opens it. The second frame names sprite 3, the oversized one.
    std::ofstream(path) << file(sprites, std::string(kGoodFrame) + R"(,{"t":0.0167,"x":0.5,"y":0.5,"spriteID":3})");

    auto r = CursorSidecar::read(path);
    ASSERT_TRUE(r.ok()) << r.error().description;
    // Unusable sprites stay in the list, so position i still holds id i and frames keep naming the
    // sprite they meant.
    ASSERT_EQ(r->sprites.size(), cases.size());
    ASSERT_EQ(r->frames.size(), 2u);
    EXPECT_EQ(r->frames[1].spriteID, 3);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].why);
        EXPECT_EQ(r->sprites[i].id, int64_t(i));
        EXPECT_EQ(r->sprites[i].pixelsMatchSize(), cases[i].usable);
    }
}

TEST(CursorSidecar, Base64Table) {
    struct Row { std::vector<uint8_t> bytes; const char* text; };
    // Lengths 0 to 4 cover the three padding cases. In the last of them FF FE FD gives //79, and
    // the left-over FC gives /A==: six one bits, then two zero bits filled up to A.
    const Row rows[] = {
        {{}, ""}, {{0}, "AA=="}, {{0, 0}, "AAA="}, {{0, 0, 0}, "AAAA"}, {{0xFF, 0xFE, 0xFD, 0xFC}, "//79/A=="},
        {{'M', 'a', 'n'}, "TWFu"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CursorSidecar::base64Encode(r.bytes), r.text);
        auto back = CursorSidecar::base64Decode(r.text);
        // An empty text must decode to an empty list, not to a failure, so the optional is checked
        // before it is read.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, r.bytes);
    }
}

TEST(CursorSidecar, NonFiniteNumbersFailToEncodeAndWriteNothing) {
    auto dir = tempDir();
    CursorRecording r;
    // JSON has no way to write NaN, so encode has to fail; write must then fail before a file
    // appears under the final name.
    r.frames.push_back(CursorFrame{0, std::nan(""), 0, -1});
    EXPECT_FALSE(CursorSidecar::encode(r).ok());
    auto path = (dir / "clip.cursor.json").string();
    EXPECT_FALSE(CursorSidecar::write(path, r).ok());
    EXPECT_FALSE(fs::exists(path));
    fs::remove_all(dir);
}

TEST(CursorSidecar, WriteIsAtomicRenameNotInPlace) {
    auto dir = tempDir();
    auto path = (dir / "clip.cursor.json").string();
    CursorRecording first;
    first.frames.push_back(CursorFrame{0, 0.1, 0.2, -1});
    ASSERT_TRUE(CursorSidecar::write(path, first).ok());
    // A hard link to the old file keeps the old content: the new file replaced the name by a
    // rename instead of being written into the old one.
    auto link = (dir / "old-link.json").string();
    // Both names now lead to the same file content on disk. Writing in place would change what the
    // link reads, while a rename moves only the first name to the new content.
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    CursorRecording second;
    second.frames.push_back(CursorFrame{1, 0.3, 0.4, -1});
    ASSERT_TRUE(CursorSidecar::write(path, second).ok());
    EXPECT_EQ(CursorSidecar::read(link).value(), first);
    EXPECT_EQ(CursorSidecar::read(path).value(), second);
    // No temporary file is left beside it.
    int count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++count;
    // The two entries are the sidecar and the hard link; a forgotten temporary file would make
    // three.
    EXPECT_EQ(count, 2);
    // A missing folder fails and leaves nothing.
    EXPECT_FALSE(CursorSidecar::write((dir / "nope" / "x.cursor.json").string(), second).ok());
    // A missing file reads as a failure.
    EXPECT_FALSE(CursorSidecar::read((dir / "missing.cursor.json").string()).ok());
    fs::remove_all(dir);
}
