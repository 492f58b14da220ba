// The one loader of a movie's cursor samples: the sidecar, else the journal beside the movie,
// which it makes the sidecar when it can; a journal some process still writes is only read.
#include "Runner/Capture/Cursor/CursorRecordingLoader.h"

#include "Frameworks/Foundation/FileInUse.h"
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Platform/LogCapture.h"
#include "support/EventLoop.h"
#include "support/SmallDisk.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::test;
namespace fs = std::filesystem;

namespace {

// Fills side * side * 4 bytes with the one value 40 + id, so a 4 x 4 sprite of id 0 holds 64 bytes
// of 40 and id 1 holds bytes of 41. Mixing up two sprites therefore breaks an equality check.
CursorSprite sprite(int64_t id, int side) {
    CursorSprite s;
    s.id = id;
    s.width = s.height = side;
    s.hotspotX = s.hotspotY = 1.5;
    s.pixels.assign(size_t(side * side * 4), uint8_t(40 + id));
    return s;
}

// A journal of two sprites and 120 samples at 60 a second, the first 10 before its time zero.
CursorRecording writeJournal(const std::string& path) {
    auto journal = CursorJournal::create(path, 1'000);
    EXPECT_TRUE(journal);
    // The raw stamps are kept beside the frames because the expected recording is made from them
    // at the end, by the recorder's own applyTimeZero, not by a second copy of its rule here.
    std::vector<std::pair<int64_t, CursorFrame>> stamped;
    CursorRecording expected{{sprite(0, 4), sprite(1, 6)}, {}};
    for (const auto& s : expected.sprites) journal->sprite(s);
    for (int i = 0; i < 120; ++i) {
        // Time zero goes in between samples 9 and 10 and equals the stamp of sample 10, 1'000 + 10
        // * 16'666'667 = 166'667'670 ns, so ten samples lie before it.
        if (i == 10) journal->timeZero(1'000 + 10 * 16'666'667LL);
        const int64_t nanos = 1'000 + i * 16'666'667LL;
        // The frame's own time stays 0, as the time travels in the stamp. x and y grow with i and
        // the sprite changes at sample 60, so a lost or swapped sample shows up in the comparison.
        const CursorFrame f{0, i / 120.0, 0.25 + i / 1000.0, i < 60 ? 0 : 1};
        journal->frame(nanos, f);
        stamped.emplace_back(nanos, f);
    }
    journal->close();
    expected.frames = CursorRecorder::applyTimeZero(stamped, 1'000 + 10 * 16'666'667LL);
    return expected;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Differs from what writeJournal returns in sprite size, frame count and positions, so comparing a
// loaded value tells which of the two files it came from.
CursorRecording sidecarRecording() { return {{sprite(0, 8)}, {{0, 0.9, 0.9, 0}, {0.5, 0.8, 0.8, 0}}}; }

struct MovieFiles {
    std::string movie, sidecar, journal;
    explicit MovieFiles(const std::string& folder) {
        movie = folder + "/Clip.mov";
        sidecar = CursorSidecar::sidecarPath(movie);
        journal = CursorJournal::journalPath(movie);
        std::ofstream(movie) << "movie";
    }
};

// Waits until every log record sent so far has arrived.
void settle(LogCapture& logs) {
    // The marker is sent last, so once it is found the records sent before it are taken to have
    // arrived too. Checking for the absence of problems without this wait could pass too early.
    NativeLogger::info("Test", "settled");
    ASSERT_TRUE(pumpUntil([&] { return !logs.find("Test", "settled").empty(); }, 10000));
}

// Keeps the problems whose text starts with ERROR; rfind with position 0 tests the prefix alone.
// Warnings drop out, which lets the full-disk test allow one.
std::vector<std::string> errors(const LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& p : logs.problems())
        if (p.rfind("ERROR", 0) == 0) out.push_back(p);
    return out;
}

}  // namespace

TEST(CursorRecordingLoader, ReadsTheSidecarElseTheJournalWhichBecomesTheSidecar) {
    // missing and unreadable are both failed loads; they differ in what isMissing says of the
    // error.
    enum class Gives { sidecar, journal, missing, unreadable };
    struct Case {
        const char* why;
        bool sidecar, journal, journalInUse, brokenSidecar;
        Gives gives;
        bool sidecarAfter, journalAfter;
    };
    const Case cases[] = {
        {"sidecar only", true, false, false, false, Gives::sidecar, true, false},
        {"journal only: made the sidecar", false, true, false, false, Gives::journal, true, false},
        {"both: the sidecar, the journal left alone", true, true, false, false, Gives::sidecar, true, true},
        {"neither", false, false, false, false, Gives::missing, false, false},
        {"journal still written: read, never touched", false, true, true, false, Gives::journal, false, true},
        {"sidecar undecodable", true, false, false, true, Gives::unreadable, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new capture for every row, made before the load, so a problem logged in one row is not
        // counted against the next.
        LogCapture logs;
        const MovieFiles files(tempFolder("cursorloader", "case"));
        if (c.sidecar) {
            // Valid JSON up to the point where it stops inside the open array, so decoding must
            // fail although the file exists.
            if (c.brokenSidecar) std::ofstream(files.sidecar) << "{\"sprites\": [";
            else ASSERT_TRUE(CursorSidecar::write(files.sidecar, sidecarRecording()).ok());
        }
        CursorRecording journaled;
        if (c.journal) journaled = writeJournal(files.journal);
        std::optional<foundation::FileInUse> writer;
        // Marked after writeJournal has closed the journal, and held until the end of this row, so
        // the load and the checks on the files below run while it counts as in use.
        if (c.journalInUse) writer = foundation::FileInUse::mark(files.journal).value();
        const std::string journalBytes = c.journal ? bytesOf(files.journal) : "";

        auto loaded = CursorRecordingLoader::load(files.movie);
        switch (c.gives) {
        case Gives::sidecar:
            ASSERT_TRUE(loaded.ok()) << loaded.error().description;
            EXPECT_EQ(loaded.value(), sidecarRecording());
            break;
        case Gives::journal:
            ASSERT_TRUE(loaded.ok()) << loaded.error().description;
            EXPECT_EQ(loaded.value(), journaled) << "the samples the sidecar would have held";
            break;
        case Gives::missing:
            ASSERT_FALSE(loaded.ok());
            EXPECT_TRUE(CursorRecordingLoader::isMissing(loaded.error()));
            break;
        case Gives::unreadable:
            ASSERT_FALSE(loaded.ok());
            EXPECT_FALSE(CursorRecordingLoader::isMissing(loaded.error()));
            break;
        }
        EXPECT_EQ(fs::exists(files.sidecar), c.sidecarAfter);
        EXPECT_EQ(fs::exists(files.journal), c.journalAfter);
        // Holds for the journal-only row alone. The new sidecar is read back directly, since a
        // load that returned the right samples does not prove that the right samples were written.
        if (c.journal && !c.sidecar && c.sidecarAfter) {
            auto made = CursorSidecar::read(files.sidecar);
            ASSERT_TRUE(made.ok());
            EXPECT_EQ(made.value(), journaled);
        }
        if (c.journalAfter) {
            EXPECT_EQ(bytesOf(files.journal), journalBytes);
        }
        settle(logs);
        EXPECT_EQ(logs.problems(), std::vector<std::string>{});
    }
}

// The journal's sidecar cannot be written on a full disk: every load still gives the samples,
// the failure is one warning and no error, and the first load with room makes the sidecar.
TEST(CursorRecordingLoader, OnAFullDiskTheJournalIsReadAndBecomesTheSidecarOnceThereIsRoom) {
    SmallDisk disk(tempFolder("cursorloader", "disk"), 1);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    LogCapture logs;
    const MovieFiles files(disk.folder());
    // The journal has to be written before the disk is filled, as it needs room itself.
    const CursorRecording journaled = writeJournal(files.journal);
    disk.fill(0);
    // Repeated because a failed attempt must not use up the journal: the second and third loads
    // have nothing else to read from.
    for (int i = 0; i < 3; ++i) {
        auto loaded = CursorRecordingLoader::load(files.movie);
        ASSERT_TRUE(loaded.ok()) << loaded.error().description;
        EXPECT_EQ(loaded.value(), journaled);
        EXPECT_FALSE(fs::exists(files.sidecar));
        EXPECT_TRUE(fs::exists(files.journal));
    }
    settle(logs);
    EXPECT_EQ(errors(logs), std::vector<std::string>{});
    // An upper bound, so no such record passes as well; what fails is the warning coming back on a
    // later load.
    EXPECT_LE(logs.find("CursorRecorder", "Cursor sidecar still cannot be written; its samples stay in the journal").size(), 1u)
        << "said once a run";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(disk.folder())) names.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order, so they are sorted before being compared
    // with the list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Clip.cursor.journal", "Clip.mov", "filler"})) << "no half-written file left";

    disk.unfill();
    auto loaded = CursorRecordingLoader::load(files.movie);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), journaled);
    auto made = CursorSidecar::read(files.sidecar);
    ASSERT_TRUE(made.ok()) << "made as soon as there is room";
    EXPECT_EQ(made.value(), journaled);
    // The journal may go only now that the sidecar holds the same samples; until then it is their
    // one copy.
    EXPECT_FALSE(fs::exists(files.journal));
}
