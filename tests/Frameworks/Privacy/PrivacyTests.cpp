// Permission checks against the private X display and sound server, camera nodes in a temp
// folder, and the settings panels run from a PATH of stand-in programs.
#include "Frameworks/Privacy/CameraDevices.h"
#include "Frameworks/Privacy/PrivacyAccess.h"
#include "Frameworks/Privacy/SettingsPanels.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace pelorin;
using namespace pelorin::privacy;
namespace fs = std::filesystem;

namespace {

// Puts executable scripts named after panel programs in a folder that becomes the only PATH;
// each writes its name and arguments to a file. A name ending in "!" makes one that exits 3.
struct FakePanels {
    // The number gives each instance a folder of its own; the scripts append to `ran`, so a shared
    // folder would mix the runs of different cases.
    std::string folder = test::tempFile("privacy", "bin-" + std::to_string(counter()++));
    // Copied into a string before the constructor body calls setenv, which may invalidate what
    // getenv returned.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit FakePanels(std::initializer_list<const char*> programs) {
        fs::create_directories(folder);
        for (std::string p : programs) {
            const bool fails = p.back() == '!';
            if (fails) p.pop_back();
            const std::string path = folder + "/" + p;
            // The script logs before it exits, so a failing panel is recorded too. `$*` follows a
            // space, so a run without arguments leaves a trailing one, as in "systemsettings ".
            // The shell is named by its full path and echo is built into it, so the script needs
            // nothing from PATH. The stream closes at the end of the statement, before the file
            // can be run.
            std::ofstream(path) << "#!/bin/sh\necho \"" << p << " $*\" >> \"" << folder << "/ran\"\n"
                                << (fails ? "exit 3\n" : "");
            fs::permissions(path, fs::perms::owner_all);
        }
        // Replaces PATH instead of adding to it, so that panels really installed on the machine
        // are not found.
        setenv("PATH", folder.c_str(), 1);
    }
    ~FakePanels() { setenv("PATH", oldPath.c_str(), 1); }
    // The runs, one a line.
    std::string ran() const {
        // If nothing ran there is no file; the loop then reads no line and the result is empty.
        std::ifstream in(folder + "/ran");
        std::string runs;
        for (std::string line; std::getline(in, line);) runs += (runs.empty() ? "" : "\n") + line;
        return runs;
    }
    // A static inside a function is shared by all instances and is ready when the first `folder`
    // initializer uses it.
    static int& counter() {
        static int n = 0;
        return n;
    }
};

}  // namespace

TEST(PrivacyAccess, RealDisplayAndSoundServerAreGranted) {
    REQUIRE_DISPLAY();
    EXPECT_TRUE(PrivacyAccess::readScreenCaptureAccess());
    EXPECT_TRUE(PrivacyAccess::readAccessibilityTrusted()) << "Xvfb has XTEST";
    REQUIRE_SOUND_SERVER();
    EXPECT_EQ(PrivacyAccess::readMediaAuthorizationStatus(MediaType::audio), AuthorizationStatus::authorized);
    bool answered = false, granted = false;
    PrivacyAccess::requestMediaAccess(MediaType::audio, [&](bool g) { answered = true, granted = g; });
    EXPECT_FALSE(answered) << "answered on a later turn of the main queue";
    ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return answered; }));
    EXPECT_TRUE(granted);
}

TEST(PrivacyAccess, AnAbsentSoundServerMeansNoMicrophone) {
    const char* old = std::getenv("PULSE_SERVER");
    // The value is copied because setenv may invalidate the pointer. Afterwards `old` is only
    // tested for null, which tells a variable that was unset from one that was empty.
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", ("unix:" + test::tempFile("privacy", "no-such-socket")).c_str(), 1);
    EXPECT_FALSE(soundServerAnswers(std::chrono::milliseconds(500)));
    EXPECT_EQ(PrivacyAccess::readMediaAuthorizationStatus(MediaType::audio), AuthorizationStatus::denied);
    // The checks above are EXPECTs, which carry on after a failure, so the variable is put back
    // for the tests that follow.
    if (old) setenv("PULSE_SERVER", saved.c_str(), 1);
    else unsetenv("PULSE_SERVER");
}

// The kept states: the status functions never run a check; every read runs on the worker,
// once per refresh and per media request, and a request answers from the fresh read.
TEST(PrivacyAccess, StatesAreReadOffTheMainThreadAndKept) {
    const auto mainThread = std::this_thread::get_id();
    // Atomic because the override below runs on the worker while this thread reads and changes the
    // values.
    std::atomic<int> reads{0};
    std::atomic<bool> readOnMain{false};
    std::atomic<AuthorizationStatus> answer{AuthorizationStatus::denied};
    bool firstRead = false;
    // One refresh is waited out before the override goes in, so its reads cannot be counted among
    // those below.
    PrivacyAccess::refreshStates([&] { firstRead = true; });
    ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return firstRead; }, 5000));
    PrivacyAccess::overrideStatusForTesting(MediaType::audio, [&] {
        ++reads;
        if (std::this_thread::get_id() == mainThread) readOnMain = true;
        return answer.load();
    });
    struct Restore {  // on every way out: the override reads this test's locals
        ~Restore() { PrivacyAccess::overrideStatusForTesting(MediaType::audio, {}); }
    } restore;
    EXPECT_EQ(PrivacyAccess::mediaAuthorizationStatus(MediaType::audio), AuthorizationStatus::denied) << "kept at once";
    // Installing the override may already have called it, so counting starts afresh here.
    reads = 0, readOnMain = false;

    for (int i = 0; i < 5; ++i) EXPECT_EQ(PrivacyAccess::mediaAuthorizationStatus(MediaType::audio), AuthorizationStatus::denied);
    bool known = false;
    PrivacyAccess::whenStatesKnown([&] { known = true; });
    ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return known; }));
    EXPECT_EQ(reads.load(), 0) << "reading the kept states runs no check";

    answer = AuthorizationStatus::authorized;
    EXPECT_EQ(PrivacyAccess::mediaAuthorizationStatus(MediaType::audio), AuthorizationStatus::denied) << "until a refresh";
    bool refreshed = false;
    PrivacyAccess::refreshStates([&] { refreshed = true; });
    EXPECT_FALSE(refreshed) << "answered on the main queue";
    ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return refreshed; }));
    EXPECT_EQ(PrivacyAccess::mediaAuthorizationStatus(MediaType::audio), AuthorizationStatus::authorized);
    EXPECT_EQ(reads.load(), 1);

    // The kept state still says authorized, so a refusal can only come from a new read.
    answer = AuthorizationStatus::denied;
    // Empty until the answer comes, which keeps "not answered yet" apart from "answered false".
    std::optional<bool> granted;
    PrivacyAccess::requestMediaAccess(MediaType::audio, [&](bool g) { granted = g; });
    ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted) << "a request reads afresh";
    EXPECT_EQ(reads.load(), 2);
    EXPECT_FALSE(readOnMain.load()) << "no check ran on the main thread";
}

TEST(CameraDevices, StatusOfAFolderOfNodes) {
    const auto folder = test::tempFile("privacy", "dev");
    fs::create_directories(folder);
    EXPECT_EQ(CameraDevices::status(folder), AuthorizationStatus::authorized) << "no camera counts as granted";
    std::ofstream(folder + "/video0") << "";  // opens
    // Stays readable throughout: when video0 is closed below, the result is still denied, which
    // shows that a node of this name does not count as a camera.
    std::ofstream(folder + "/null") << "";
    EXPECT_EQ(CameraDevices::status(folder), AuthorizationStatus::authorized);
    // Root may open files whatever their permission bits say, so the refusal cannot be produced
    // there.
    if (geteuid() != 0) {
        fs::permissions(folder + "/video0", fs::perms::none);
        EXPECT_EQ(CameraDevices::status(folder), AuthorizationStatus::denied) << "every camera refuses access";
    }
}

TEST(SettingsPanels, OpensTheFirstInstalledPanelOfTheTableThatStarts) {
    struct Case {
        const char* why;
        std::string link;
        std::initializer_list<const char*> installed;
        bool opens;
        // The expected log, one run a line in the order tried, including panels that failed.
        std::string ran;
    };
    // A plain array rather than a vector: an initializer_list only refers to its elements, which
    // live as long as the array initialized here but would be gone once the cases had been copied
    // into a vector.
    const Case cases[] = {
        {"microphone opens the sound settings", "settings:privacy/Microphone", {"gnome-control-center", "pavucontrol"}, true,
         "gnome-control-center sound"},
        {"next candidate when the first is missing", "settings:privacy/Microphone", {"pavucontrol"}, true,
         "pavucontrol --tab=4"},
        {"accessibility page", "settings:privacy/Accessibility", {"gnome-control-center"}, true,
         "gnome-control-center universal-access"},
        {"privacy page without anchor", "settings:privacy", {"systemsettings"}, true, "systemsettings "},
        {"a panel that exits with an error gives way to the next", "settings:privacy/Microphone",
         {"gnome-control-center!", "pavucontrol"}, true, "gnome-control-center sound\npavucontrol --tab=4"},
        {"every installed panel fails", "settings:privacy/Accessibility", {"gnome-control-center!"}, false,
         "gnome-control-center universal-access"},
        {"nothing installed", "settings:privacy/Camera", {}, false, ""},
        {"a link outside the table runs nothing", "settings:privacy/Camera;rm", {"gnome-control-center"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Made before the link is opened, so the search sees only this case's programs, and
        // destroyed at the end of each pass, which puts PATH back.
        FakePanels panels(c.installed);
        std::optional<bool> opened;
        SettingsPanels::open(c.link, [&](bool o) { opened = o; });
        EXPECT_FALSE(opened) << "answered later";
        ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return opened.has_value(); }));
        EXPECT_EQ(*opened, c.opens);
        // Read only after the answer, when the failing candidates have been tried. For a refused
        // link the log must be empty, although a panel was there to run.
        EXPECT_EQ(panels.ran(), c.ran);
    }
}
