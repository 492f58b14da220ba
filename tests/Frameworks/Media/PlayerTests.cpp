// The player on real movies: loading and failing, exact seeks, the canvas drawn around the
// picture, the clock while playing and paused, and the end of playback.
#include "Frameworks/Media/CanvasCompositor.h"
#include "Frameworks/Media/Player.h"
#include "Frameworks/Media/DamagedMovies.h"
#include "Frameworks/Media/MovieFixture.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Media/PlayerTestMovie.h"
#include "support/EventLoop.h"
#include "support/FreedHeap.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>

#include <cmath>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace pelorin::media {
namespace {

// As Pelorin's main does: one arena, set before any thread, so that the trims run.
const bool oneArenaFromTheStart = (foundation::useOneArena(), true);

struct LoadedPlayer {
    Player player;
    int statusChanges = 0;
    int readyForDisplay = 0;
    int ended = 0;
    explicit LoadedPlayer(const std::string& path) {
        player.setStatusHandler([this] { ++statusChanges; });
        player.setReadyForDisplayHandler([this] { ++readyForDisplay; });
        player.setPlayedToEndHandler([this] { ++ended; });
        player.replaceItem(path);
    }
    // Loading a long movie, or seeking in it, takes a while on a loaded machine.
    bool waitStatus() {
        return test::pumpUntil([&] { return player.itemStatus() != PlayerItemStatus::unknown; }, 60000);
    }
    bool waitShown(double t) {
        return test::pumpUntil([&] { return std::abs(player.displayedFrameTime() - t) < 1e-6; }, 60000);
    }
};

CanvasFrameState redCanvas(int w, int h) {
    auto s = CanvasFrameState::unzoomed(w, h, {w * 0.25, h * 0.25, w * 0.5, h * 0.5});
    s.backgroundArgb = 0xFFFF0000;
    return s;
}

TEST(PlayerTest, UnplayableFilesFailOnce) {
    const auto notAMovie = test::tempFile("player", "notes.mov");
    std::ofstream(notAMovie) << "not a movie";
    struct Case {
        const char* why;
        std::string path;
    } cases[] = {{"missing file", "/nonexistent/take.mov"}, {"text file", notAMovie}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LoadedPlayer p(c.path);
        ASSERT_TRUE(p.waitStatus());
        EXPECT_EQ(p.player.itemStatus(), PlayerItemStatus::failed);
        ASSERT_TRUE(p.player.itemError());
        EXPECT_FALSE(p.player.itemError()->empty());
        test::pumpFor(100);
        EXPECT_EQ(p.statusChanges, 1);
        EXPECT_EQ(p.readyForDisplay, 0);
        EXPECT_TRUE(std::isnan(p.player.duration()));
    }
}

TEST(PlayerTest, ARecordingCutOffMidWritePlaysWhatItHolds) {
    const auto dir = test::tempFolder("player", "cut-off");
    const auto recording = dir + "/recording.mov";
    test::writeQuadrantMovie(recording, 160, 90, 30, 4.0, {{440, 0.3f}});
    const auto half = dir + "/half.mov", headerOnly = dir + "/header-only.mov";
    test::cutOff(recording, half, 0.5);
    test::cutOff(recording, headerOnly, -1);

    LoadedPlayer cut(half);
    ASSERT_TRUE(cut.waitStatus());
    ASSERT_EQ(cut.player.itemStatus(), PlayerItemStatus::readyToPlay) << cut.player.itemError().value_or("");
    const double duration = cut.player.duration();
    EXPECT_GT(duration, 0.5);
    EXPECT_LE(duration, 4.0);
    cut.player.setCanvasState(redCanvas(160, 90));
    ASSERT_TRUE(cut.waitShown(0.0)) << "the first picture shows";
    cut.player.seek(duration);
    ASSERT_TRUE(cut.waitShown(std::round((duration - 1.0 / 30) * 30) / 30)) << "the last picture it holds shows at its end";

    // Not one picture: the item fails rather than waiting for one.
    LoadedPlayer none(headerOnly);
    ASSERT_TRUE(none.waitStatus());
    EXPECT_EQ(none.player.itemStatus(), PlayerItemStatus::failed);
    EXPECT_FALSE(none.player.itemError().value_or("").empty());
    test::pumpFor(100);
    EXPECT_EQ(none.readyForDisplay, 0);
    EXPECT_EQ(none.statusChanges, 1);
}

TEST(PlayerTest, ExactSeeksShowThePictureOfThatTime) {
    const auto movie = test::makePlayerMovie("seek.mp4", 2.0, false);
    ASSERT_FALSE(movie.empty());
    LoadedPlayer p(movie);
    ASSERT_TRUE(p.waitStatus());
    ASSERT_EQ(p.player.itemStatus(), PlayerItemStatus::readyToPlay);
    EXPECT_NEAR(p.player.duration(), 2.0, 0.05);
    ASSERT_TRUE(p.waitShown(0.0)) << "the first picture shows without playing";
    EXPECT_EQ(p.readyForDisplay, 1);

    struct Case {
        const char* why;
        double target, shown;
    } cases[] = {{"on a frame", 1.0, 1.0},
                 {"between frames shows the one on screen then", 1.02, 1.0},
                 {"backwards past a keyframe", 0.4, 0.4},
                 {"before the start", -3, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        p.player.seek(c.target);
        EXPECT_NEAR(p.player.currentTime(), std::max(0.0, c.target), 1e-9) << "the time moves at once";
        EXPECT_TRUE(p.waitShown(c.shown)) << "shown " << p.player.displayedFrameTime();
    }
}

// A burst of seeks (a scrub drag) ends on the last target's exact picture; the ones it
// supersedes are given up instead of being decoded to their targets and converted.
TEST(PlayerTest, BurstOfSeeksEndsOnTheLastTargetWithoutFinishingTheOthers) {
    const auto movie = test::makeNumberedMovie("burst.mp4", 480, 240);
    ASSERT_FALSE(movie.empty());
    LoadedPlayer p(movie);
    ASSERT_TRUE(p.waitStatus() && p.waitShown(0.0));
    p.player.setCanvasState(CanvasFrameState::unzoomed(640, 360, {0, 0, 640, 360}));

    // Each target lies late in its group of 240 pictures, so finishing it means decoding 230 or
    // more; the seeks come 2 ms apart, as from a fast drag, so the reader is busy with one when
    // the next comes. Whatever the reader decodes while the burst lasts counts too, so a burst
    // that this thread could not make within kLongestBurst (a loaded machine ran something else
    // meanwhile) proves nothing and is made again from the start.
    const std::vector<int> targets = {236, 476, 235, 475, 234, 474, 233, 473, 232, 470};
    constexpr auto kLongestBurst = std::chrono::milliseconds(30);
    constexpr int kTries = 50;
    int64_t decoded = 0, converted = 0;
    bool timely = false;
    int bursts = 0;
    for (; bursts < kTries && !timely; ++bursts) {
        if (bursts > 0) {
            p.player.seek(0);
            ASSERT_TRUE(p.waitShown(0.0)) << "back at the start for another burst";
        }
        test::pumpFor(300);  // the queue after the shown picture fills up
        const int64_t decodedBefore = p.player.decodedPictures(), convertedBefore = p.player.convertedPictures();
        const auto burstStart = std::chrono::steady_clock::now();
        for (size_t i = 0; i < targets.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            p.player.seek(targets[i] / 30.0);
        }
        timely = std::chrono::steady_clock::now() - burstStart <= kLongestBurst;
        ASSERT_TRUE(p.waitShown(470 / 30.0)) << "shown " << p.player.displayedFrameTime();
        ASSERT_TRUE(test::pumpUntil([&] {
            const auto f = p.player.videoWidget()->frame();
            return f && test::pictureNumber(*f) == 470 % 256;
        })) << "the picture on screen is the last target's";
        test::pumpFor(300);  // the queue after it fills up too
        decoded = p.player.decodedPictures() - decodedBefore;
        converted = p.player.convertedPictures() - convertedBefore;
    }
    ASSERT_TRUE(timely) << "none of " << kTries << " bursts of seeks was made within " << kLongestBurst.count() << " ms";

    constexpr int kQueue = 8;  // pictures decoded ahead after the one shown
    // The last seek decodes 231 pictures and the queue 8; finishing any one superseded seek
    // would add another 230 or more, where what is decoded toward them within the burst stays
    // well under 150.
    EXPECT_LT(decoded, 231 + kQueue + 150) << "in burst " << bursts;
    EXPECT_LE(converted, 1 + kQueue + 1) << "the shown picture, the queue, at most one superseded seek";
}

TEST(PlayerTest, CanvasIsDrawnAroundThePictureAndRedrawnWhilePaused) {
    const auto movie = test::makePlayerMovie("canvas.mp4", 1.0, false);
    ASSERT_FALSE(movie.empty());
    LoadedPlayer p(movie);
    ASSERT_TRUE(p.waitStatus() && p.waitShown(0.0));
    EXPECT_FALSE(p.player.videoWidget()->frame()) << "no canvas yet: nothing drawn";

    p.player.setCanvasState(redCanvas(200, 100));
    ASSERT_TRUE(test::pumpUntil([&] { return bool(p.player.videoWidget()->frame()); }));
    const auto frame = p.player.videoWidget()->frame();
    EXPECT_EQ(frame->width, 200);
    EXPECT_EQ(frame->height, 100);
    const uint8_t* corner = frame->at(2, 2);
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 0);
    for (QSize size : {QSize(200, 100), QSize(400, 200)}) {  // drawn as it is, and scaled
        p.player.videoWidget()->resize(size);
        const QImage painted = p.player.videoWidget()->grab().toImage();
        EXPECT_EQ(QColor(painted.pixel(2, 2)), QColor(255, 0, 0)) << "painted at " << size.width();
    }

    auto blue = redCanvas(200, 100);
    blue.backgroundArgb = 0xFF0000FF;
    p.player.setCanvasState(blue);
    ASSERT_TRUE(test::pumpUntil([&] { return p.player.videoWidget()->frame()->at(2, 2)[2] == 255; }))
        << "a new canvas redraws the paused picture";
}

TEST(PlayerTest, PlaysOnTheSoundClockPausesAndEnds) {
    REQUIRE_SOUND_SERVER();
    const auto movie = test::makePlayerMovie("play.mov", 1.5, true);
    ASSERT_FALSE(movie.empty());
    LoadedPlayer p(movie);
    ASSERT_TRUE(p.waitStatus());
    ASSERT_EQ(p.player.itemStatus(), PlayerItemStatus::readyToPlay);
    ASSERT_EQ(p.player.asset()->audioTracks.size(), 1u);

    std::vector<double> ticks;
    const int observer = p.player.addPeriodicTimeObserver(1.0 / 60, [&](double t) { ticks.push_back(t); });
    p.player.seek(0.8);
    p.player.play();
    EXPECT_EQ(p.player.rate(), 1.0);
    ASSERT_TRUE(test::pumpUntil([&] { return p.player.currentTime() > 1.0; }, 4000)) << "the clock moves";
    ASSERT_TRUE(test::pumpUntil([&] { return p.ended == 1; }, 4000)) << "the end of playback is reported";
    EXPECT_EQ(p.player.rate(), 0.0);
    EXPECT_NEAR(p.player.currentTime(), p.player.duration(), 0.01);
    EXPECT_NEAR(p.player.displayedFrameTime(), 1.5 - 1.0 / 30, 1e-6) << "the last picture was shown";
    ASSERT_FALSE(ticks.empty());
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end())) << "observer times only move forward";

    p.player.seek(0.2);
    p.player.play();
    ASSERT_TRUE(test::pumpUntil([&] { return p.player.currentTime() > 0.3; }, 4000));
    p.player.pause();
    const double paused = p.player.currentTime();
    test::pumpFor(300);
    EXPECT_EQ(p.player.currentTime(), paused) << "paused: the time stands";
    p.player.removeTimeObserver(observer);
    EXPECT_EQ(p.ended, 1);
}

// Played on the sound clock, the pictures on screen follow each other in order, none shown
// twice and none going back (a late one may be skipped), up to the last.
TEST(PlayerTest, PlaysPicturesInOrderWithNoneRepeated) {
    REQUIRE_SOUND_SERVER();
    const auto movie = test::makeNumberedMovie("ordered.mov", 90, 120, true);
    ASSERT_FALSE(movie.empty());
    LoadedPlayer p(movie);
    ASSERT_TRUE(p.waitStatus() && p.waitShown(0.0));
    ASSERT_EQ(p.player.asset()->audioTracks.size(), 1u);
    p.player.setCanvasState(CanvasFrameState::unzoomed(640, 360, {0, 0, 640, 360}));
    p.player.seek(10 / 30.0);
    ASSERT_TRUE(p.waitShown(10 / 30.0));

    // Each picture presented lands in another buffer than the one on screen.
    std::vector<int> shown;
    const RgbaImage* onScreen = nullptr;
    p.player.play();
    ASSERT_TRUE(test::pumpUntil([&] {
        const auto& f = p.player.videoWidget()->frame();
        if (f && f.get() != onScreen) {
            onScreen = f.get();
            shown.push_back(test::pictureNumber(*f));
        }
        return p.ended == 1;
    }, 8000)) << "played to the end";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 10);
    EXPECT_EQ(shown.back(), 89);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i], shown[i - 1]) << "picture " << shown[i] << " after " << shown[i - 1];
    EXPECT_GT(shown.size(), 20u) << "the pictures between were shown, not jumped over";
}

// Listens to what the private sound server's output plays, running the event loop meanwhile,
// until a tenth of a second of it is at least `loudness` (RMS, full scale 1) or `timeoutMs`
// passes; true when it was heard.
bool hearsSound(double loudness, int timeoutMs) {
    QProcess parec;
    parec.start("parec", {"-d", "pelorin_null.monitor", "--raw", "--format=float32le", "--channels=1", "--rate=48000"});
    if (!parec.waitForStarted(timeoutMs)) return false;
    constexpr qsizetype kBlockBytes = 4800 * sizeof(float);
    QByteArray pending;
    const bool heard = test::pumpUntil([&] {
        pending += parec.readAllStandardOutput();
        for (; pending.size() >= kBlockBytes; pending.remove(0, kBlockBytes)) {
            const auto* samples = reinterpret_cast<const float*>(pending.constData());
            double sum = 0;
            for (int i = 0; i < 4800; ++i) sum += double(samples[i]) * samples[i];
            if (std::sqrt(sum / 4800) >= loudness) return true;
        }
        return false;
    }, timeoutMs);
    parec.kill();
    parec.waitForFinished(5000);
    return heard;
}

TEST(PlayerTest, SeekFarIntoALongRecordingKeepsPictureAndSoundGoing) {
    REQUIRE_SOUND_SERVER();
    const auto movie = test::makeLongPlayerMovie("three-hours.mov", 180);
    ASSERT_FALSE(movie.empty());
    LoadedPlayer p(movie);
    ASSERT_TRUE(p.waitStatus()) << "the movie loads";
    ASSERT_EQ(p.player.itemStatus(), PlayerItemStatus::readyToPlay);
    ASSERT_GT(p.player.duration(), 3 * 3600 - 10);
    p.player.setCanvasState(redCanvas(64, 64));
    p.player.play();
    ASSERT_TRUE(test::pumpUntil([&] { return p.player.currentTime() > 0.2; }, 30000)) << "playing from the start";

    // Far into the recording while it plays: the sound is read from there, not decoded from the
    // start. Two minutes are left, more than every wait below together may let it play.
    const double target = p.player.duration() - 120;
    const auto seekedAt = std::chrono::steady_clock::now();
    p.player.seek(target);
    double clock = 0;
    ASSERT_TRUE(test::pumpUntil([&] { return (clock = p.player.currentTime()) > target + 0.5; }, 30000))
        << "the clock goes on from the target; it stood at " << p.player.currentTime();
    const double sinceSeek = std::chrono::duration<double>(std::chrono::steady_clock::now() - seekedAt).count();
    EXPECT_LT(clock, target + sinceSeek + 0.5) << "the clock did not jump ahead of the time played since the seek";
    ASSERT_TRUE(test::pumpUntil([&] { return p.player.displayedFrameTime() > target + 0.3; }, 30000))
        << "the pictures go on with it";
    EXPECT_TRUE(hearsSound(0.05, 30000)) << "the tone after the target is heard";
    const double later = p.player.currentTime();
    EXPECT_TRUE(test::pumpUntil([&] { return p.player.currentTime() > later + 0.1; }, 30000)) << "still playing";
    EXPECT_LT(p.player.currentTime(), p.player.duration()) << "not played to the end meanwhile";
}

TEST(PlayerTest, ReplacingTheItemDropsTheOldOne) {
    const auto first = test::makePlayerMovie("first.mp4", 1.0, false);
    const auto second = test::makePlayerMovie("second.mp4", 1.0, false, 160, 120);
    ASSERT_FALSE(first.empty() || second.empty());
    LoadedPlayer p(first);
    p.player.replaceItem(second);
    ASSERT_TRUE(p.waitStatus());
    EXPECT_EQ(p.statusChanges, 1) << "the first item never reports";
    EXPECT_EQ(p.player.asset()->videoTracks.at(0).naturalWidth, 160);
    p.player.clearItem();
    EXPECT_FALSE(p.player.hasItem());
    EXPECT_EQ(p.player.currentTime(), 0);
}

TEST(PlayerTest, ADroppedItemReturnsFreedMemory) {
    REQUIRE_GLIBC_HEAP();
    ASSERT_TRUE(oneArenaFromTheStart && foundation::usesOneArena());
    const auto movie = test::makePlayerMovie("dropped.mp4", 1.0, false);
    ASSERT_FALSE(movie.empty());
    LoadedPlayer p(movie);
    ASSERT_TRUE(p.waitStatus());
    test::FreedHeap freed;
    freed.free();
    ASSERT_TRUE(test::waitForAskedTrims(test::kMinuteMs)) << "the trim queue did not answer";
    ASSERT_GT(freed.residentShare(), 0.9) << "a trim no one asked for";
    p.player.clearItem();
    EXPECT_TRUE(freed.waitUntilGivenBack(test::kMinuteMs)) << "the dropped item's session went without returning freed memory";
}

}  // namespace
}  // namespace pelorin::media

