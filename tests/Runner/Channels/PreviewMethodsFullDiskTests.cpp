// A real recording whose cursor sidecar could not be written (Temp and Recordings on one small
// disk that fills) is used in the session that kept it, over the channels the UI calls: the
// preview loads its cursor and the automatic zoom finds its segment from the cursor journal, an
// export that does not keep the original draws the zoom before the movie and its journal go,
// and the journal becomes the sidecar as soon as there is room and a reader asks.
#include "Runner/Capture/Cursor/CursorJournal.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Channels/ProbeApp.h"
#include "Runner/Preferences/PreferenceKeys.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/InlinePreviewViewFactory.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Channels/SmallDiskWorkspace.h"
#include "tests/Frameworks/Capture/VideoTestSupport.h"

#include "Frameworks/Foundation/UserDefaults.h"

#include "support/CommandOutput.h"

#include <X11/cursorfont.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace pelorin;
using namespace pelorin::test;
using engine::EncodableValue;
namespace fs = std::filesystem;

namespace {

// A green window whose pointer is a hand, and the pointer moved by warping it.
class HandWindow {
public:
    HandWindow(int x, int y, int size) {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) return;
        cursor_ = XCreateFontCursor(dpy_, XC_hand2);
        XSetWindowAttributes a{};
        a.override_redirect = 1;
        a.background_pixel = 0x00C000;
        a.cursor = cursor_;
        win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(size), unsigned(size), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWCursor, &a);
        XMapRaised(dpy_, win_);
        XSync(dpy_, 0);
    }
    ~HandWindow() {
        if (!dpy_) return;
        XDestroyWindow(dpy_, win_);
        XFreeCursor(dpy_, cursor_);
        XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    void pointerTo(int x, int y) {
        XWarpPointer(dpy_, 0, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
        XSync(dpy_, 0);
    }

private:
    Display* dpy_ = nullptr;
    Cursor cursor_ = 0;
    Window win_ = 0;
};

// The share of pixels of the picture at `seconds` that are the hand window's green.
double greenShare(const std::string& movie, double seconds) {
    const std::string cmd = "ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + movie +
                            "' -frames:v 1 -vf scale=320:180 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    std::vector<uint8_t> rgb(320 * 180 * 3);
    const size_t n = std::fread(rgb.data(), 1, rgb.size(), pipe);
    ::pclose(pipe);
    if (n != rgb.size()) return -1;
    size_t green = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) green += rgb[i] < 60 && rgb[i + 1] > 150 && rgb[i + 2] < 60;
    return double(green) / double(320 * 180);
}

// Once the recording has filled the disk, takes every byte the disk frees again (the cut of the
// movie back to what plays frees its unfinished tail), so there is no room when the cursor
// sidecar is due, whatever the cut freed.
class KeepFull {
public:
    explicit KeepFull(const SmallDisk& disk) : disk_(disk), path_(disk.folder() + "/filler-kept") {
        thread_ = std::thread([this] { run(); });
    }
    ~KeepFull() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Stops and gives back what it took.
    void release() {
        stop();
        fs::remove(path_);
    }

private:
    void run() {
        while (!stop_ && disk_.freeBytes() > 64 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::vector<char> block(64 * 1024, 'k');
        while (!stop_) {
            const uint64_t free = disk_.freeBytes();
            if (free == 0 || ::write(fd, block.data(), std::min<uint64_t>(free, block.size())) <= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::close(fd);
    }

    const SmallDisk& disk_;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The answer to an export: its movie, as long as the recording took to fill the disk, is
// composed and encoded at 1080p, which takes minutes on a starved machine.
constexpr int kExportAnswerCap = 10 * kMinuteMs;

std::vector<std::pair<int64_t, int64_t>> segmentsOf(const ProbeAnswer& answer) {
    std::vector<std::pair<int64_t, int64_t>> out;
    if (!answer.value || !answer.value->asList()) return out;
    for (const auto& s : *answer.value->asList())
        out.emplace_back(s.find("startMs")->asInt().value_or(-1), s.find("endMs")->asInt().value_or(-1));
    return out;
}

// The samples of the cursor journal of the recording under way in `temp`, as far as whole lines
// are written: (seconds from the first video frame, sprite), none before that frame's time.
std::vector<std::pair<double, int64_t>> journalSamples(const std::string& temp) {
    std::vector<std::pair<double, int64_t>> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 15 || name.compare(name.size() - 15, 15, ".cursor.journal") != 0) continue;
        std::ifstream in(entry.path());
        std::optional<int64_t> zero;
        for (std::string text; std::getline(in, text) && !in.eof();) {
            std::istringstream line(text);
            char kind = 0;
            int64_t nanos = 0, sprite = 0;
            double x = 0, y = 0;
            line >> kind >> nanos;
            if (kind == 'z') zero = nanos;
            else if (kind == 'f' && zero && nanos >= *zero && line >> x >> y >> sprite)
                out.emplace_back(double(nanos - *zero) / 1e9, sprite);
        }
    }
    return out;
}

// How many seconds of pictures the movie being recorded in `temp` holds so far; 0 while unknown.
double recordedSeconds(const std::string& temp) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        if (!entry.path().filename().string().ends_with(".inprogress.mov")) continue;
        return std::atof(probeEntries(entry.path().string(), "format=duration").c_str());
    }
    return 0;
}

// How long the last samples have shown another sprite than `sprite`.
double secondsAwayFrom(const std::vector<std::pair<double, int64_t>>& samples, int64_t sprite) {
    size_t first = samples.size();
    while (first > 0 && samples[first - 1].second != sprite) --first;
    return first == samples.size() ? 0 : samples.back().first - samples[first].first;
}

// The sprites the samples show in turn, with the time each turn began: "0 at 0.00 s, 1 at 1.20 s".
std::string spriteTurns(const std::vector<std::pair<double, int64_t>>& samples) {
    std::string text;
    for (size_t i = 0; i < samples.size(); ++i)
        if (i == 0 || samples[i].second != samples[i - 1].second) {
            char turn[64];
            std::snprintf(turn, sizeof turn, "%s%lld at %.2f s", text.empty() ? "" : ", ", (long long)samples[i].second,
                          samples[i].first);
            text += turn;
        }
    return text;
}

std::string spriteTurns(const std::vector<CursorFrame>& frames) {
    std::vector<std::pair<double, int64_t>> samples;
    for (const auto& f : frames) samples.emplace_back(f.t, f.spriteID);
    return spriteTurns(samples);
}

class FullDiskCursorTest : public SmallDiskWorkspaceTest {
public:
    void SetUp() override {
        SmallDiskWorkspaceTest::SetUp();
        if (IsSkipped()) return;
        keptOriginals = foundation::UserDefaults::standard().objectForKey(prefkeys::kKeepOriginals);
        foundation::UserDefaults::standard().setBool(prefkeys::kKeepOriginals, false);
    }
    void TearDown() override {
        foundation::UserDefaults::standard().set(prefkeys::kKeepOriginals, keptOriginals.value_or(nullptr));
        SmallDiskWorkspaceTest::TearDown();
    }
    std::vector<std::string> errorsLogged(const ProbeApp& app) const {
        std::vector<std::string> out;
        for (const auto& c : app.callsNamed("log")) {
            auto level = c.arguments.find("level");
            if (level && level->asString() && *level->asString() == "ERROR")
                out.push_back(*c.arguments.find("category")->asString() + ": " + *c.arguments.find("message")->asString());
        }
        return out;
    }
    ProbeAnswer exportTo(ProbeApp& app, const std::string& movie, const std::string& folder) {
        fs::create_directories(folder);
        auto exported = app.send("exportVideo", args({{"path", movie}, {"directoryOverride", folder}, {"filename", "take.mp4"},
                                                      {"format", "mp4"}, {"codec", "h264"}, {"zoomFactor", 2.0},
                                                      {"showCursor", true}, {"sessionId", "full"}}));
        EXPECT_TRUE(pumpUntil([&] { return exported->answered(); }, kExportAnswerCap)) << "no answer to the export of " << movie;
        return *exported;
    }

    std::optional<nlohmann::json> keptOriginals;
};

}  // namespace

TEST_F(FullDiskCursorTest, TheCursorJournalServesThePreviewTheZoomAndTheExportOfItsSession) {
    ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    auto& workflow = app.listen("com.pelorin/workflow/events");
    auto& player = app.listen("com.pelorin/player/events");
    ASSERT_TRUE(pumpUntil([] { return bool(PreviewSlots::currentWorkflowEventSink()); }, 3 * kMinuteMs))
        << "the workflow events are not listened to";

    // Record a changing corner until the disk is full; the pointer rests on the desktop, then
    // on the hand window for 1.5 s, then on the desktop again.
    HandWindow hand(1200, 300, 400);
    ASSERT_TRUE(hand.ok());
    hand.pointerTo(600, 700);
    disk->fill(8'000'000);
    KeepFull keepFull(*disk);
    NoiseWindow noise(0, 0, 160, 90);
    ASSERT_TRUE(noise.ok());
    auto started = app.send("startRecording", args({{"sessionId", "full"}, {"frameRate", 30}}));
    ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 3 * kMinuteMs)) << "no answer to the start of the recording";
    ASSERT_FALSE(started->error) << started->code();
    // Each stretch lasts as long as the recorded samples say, however late a starved sampler runs.
    const std::string temp = AppPaths::tempDirectory();
    std::vector<std::pair<double, int64_t>> samples;
    ASSERT_TRUE(pumpUntil([&] { return !(samples = journalSamples(temp)).empty() && samples.back().first >= 0.6; }, 3 * kMinuteMs))
        << "the cursor journal does not hold 0.6 s of samples on the desktop";
    const int64_t desktopSprite = samples.back().second;
    hand.pointerTo(1400, 500);
    ASSERT_TRUE(pumpUntil([&] { return secondsAwayFrom(samples = journalSamples(temp), desktopSprite) >= 1.5; }, 3 * kMinuteMs))
        << "the cursor journal does not hold 1.5 s of samples on the hand window: " << spriteTurns(samples);
    hand.pointerTo(600, 700);
    auto failed = [&]() -> const EncodableValue* {
        for (const auto& e : workflow)
            if (e.find("type") && *e.find("type")->asString() == "recordingFailed") return &e;
        return nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] { return !(samples = journalSamples(temp)).empty() && samples.back().second == desktopSprite; },
                          3 * kMinuteMs))
        << "the cursor journal does not hold the pointer back on the desktop: " << spriteTurns(samples);
    // The disk fills once the movie holds a second past the way back, however slowly a starved
    // recorder writes it.
    const double backAt = samples.back().first;
    auto nextLook = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] {
        if (failed() || std::chrono::steady_clock::now() < nextLook) return failed() != nullptr;
        nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        return recordedSeconds(temp) >= backAt + 1.0;
    }, 10 * kMinuteMs)) << "the movie does not hold a second past the pointer's way back at " << backAt << " s";
    disk->fill(16 * 1024);
    ASSERT_TRUE(pumpUntil([&] { return failed() != nullptr; }, 10 * kMinuteMs)) << "the full disk did not end the recording";
    ASSERT_TRUE(failed()->find("path") && failed()->find("path")->asString()) << "the movie up to the full disk is kept";
    const std::string movie = *failed()->find("path")->asString();
    EXPECT_EQ(fs::path(movie).parent_path(), fs::path(temp)) << "no room for the record of its move into Recordings: kept in Temp";
    const std::string sidecar = CursorSidecar::sidecarPath(movie);
    const std::string journal = CursorJournal::journalPath(movie);
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_FALSE(fs::exists(sidecar)) << "the disk was full when the sidecar was due";
    keepFull.stop();

    // The preview as the UI opens it: the composition, the open, then the host view.
    app.call("processVideo", args({{"path", movie}, {"zoomFactor", 2.0}, {"showCursor", true}}), 3 * kMinuteMs);
    ASSERT_TRUE(pumpUntil([] { return PreviewSlots::pendingPreviewParams().has_value(); }, 3 * kMinuteMs))
        << "the composition did not reach the preview";
    app.call("previewOpen", args({{"path", movie}, {"sessionId", "full"}}), 3 * kMinuteMs);
    InlinePreviewViewFactory factory{nullptr};
    std::unique_ptr<InlinePreviewView> view(factory.makePreviewView(1, EncodableValue()));
    EXPECT_TRUE(pumpUntil([&] { return view->cursorLoaded(); }, 3 * kMinuteMs)) << "the preview did not load the cursor samples";
    pumpFor(300);
    for (const auto& e : player) {
        EXPECT_NE(e.find("code") && e.find("code")->asString() ? *e.find("code")->asString() : "", "CURSOR_FILE_MISSING");
    }

    // The automatic zoom finds the stretch on the hand window.
    const auto segments = segmentsOf(app.call("getZoomSegments", args({{"videoPath", movie}}), 3 * kMinuteMs));
    const auto recorded = CursorJournal::read(journal);
    ASSERT_EQ(segments.size(), 1u) << "one stretch with another cursor; the journal's sprites: "
                                   << (recorded ? spriteTurns(recorded.value().frames) : "unreadable");
    EXPECT_GT(segments[0].second - segments[0].first, 1000) << "about the 1.5 s on the hand window";
    EXPECT_FALSE(fs::exists(sidecar)) << "still no room";
    EXPECT_TRUE(fs::exists(journal));

    // A second name of the movie and its journal (links take no room), for after the export.
    const std::string other = movie.substr(0, movie.size() - 4) + "-2.mov";
    ASSERT_EQ(::link(movie.c_str(), other.c_str()), 0);
    ASSERT_EQ(::link(journal.c_str(), CursorJournal::journalPath(other).c_str()), 0);

    // The export that does not keep the original, on the still full disk: the zoom is in its
    // pictures (the green window fills more of the frame than without cursor data). The movie
    // kept in Temp is not the library's: the clean-up leaves it and its journal for the next
    // start, which moves them into Recordings.
    const std::string bare = root + "/bare/clip.mov";
    fs::create_directories(fs::path(bare).parent_path());
    fs::copy_file(movie, bare);
    view.reset();
    const auto withCursor = exportTo(app, movie, root + "/out");
    ASSERT_FALSE(withCursor.error) << withCursor.message();
    EXPECT_TRUE(fs::exists(movie) && fs::exists(journal)) << "a movie outside Recordings is left by the clean-up";
    const auto without = exportTo(app, bare, root + "/bare-out");
    ASSERT_FALSE(without.error) << without.message();
    const double middle = (segments[0].first + segments[0].second) / 2000.0;
    const double zoomed = greenShare(root + "/out/take.mp4", middle), plain = greenShare(root + "/bare-out/take.mp4", middle);
    ASSERT_GT(plain, 0.01) << "the window is in the picture";
    EXPECT_GT(zoomed, 2.5 * plain) << "zoomed in twice around the pointer; " << zoomed << " vs " << plain;

    // The disk gets room and a reader asks: the journal becomes the sidecar.
    keepFull.release();
    disk->unfill();
    const auto again = segmentsOf(app.call("getZoomSegments", args({{"videoPath", other}}), 3 * kMinuteMs));
    EXPECT_EQ(again, segments);
    auto made = CursorSidecar::read(CursorSidecar::sidecarPath(other));
    ASSERT_TRUE(made.ok()) << "the sidecar is made once there is room";
    EXPECT_FALSE(made->frames.empty());
    EXPECT_FALSE(fs::exists(CursorJournal::journalPath(other)));

    EXPECT_EQ(errorsLogged(app), (std::vector<std::string>{"Facade: Failed to promote recording artifacts", "Facade: Recording finished with error"}))
        << "one failure, the move it kept from Recordings, one error each";
}
