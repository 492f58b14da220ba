/*
 * Tests the permission functions against chosen answers in place of the system's, and against a
 * small script in place of the settings program. Overrides sets the answers for its lifetime,
 * Answer keeps what a reply delivers, and FakeSettingsApp records each start with its arguments.
 * Replies and started programs come later than the call, so the tests pump the event loop until
 * the expected result is there.
 */
#include "Runner/Permissions/PermissionFunctions.h"

#include "Runner/Preferences/PreferenceKeys.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::privacy;
namespace fs = std::filesystem;

namespace {

// The reply writes into this object through this, so an Answer must stay in place until the reply
// has come. An error is dropped and leaves value empty, so a test waiting for a value fails on it.
struct Answer {
    std::optional<engine::EncodableValue> value;
    engine::ChannelReply reply = std::make_shared<engine::MethodResultFunctions>(
        [this](const engine::EncodableValue& v) { value = v; }, [](const engine::ChannelError&) {});
};

// The overrides are global. Two objects alive at once would share them, and the first one
// destroyed clears them for both, so their scopes should not overlap.
struct Overrides {
    Overrides(bool screen, AuthorizationStatus mic, AuthorizationStatus cam, bool ax) {
        PrivacyAccess::overrideScreenCaptureForTesting([screen] { return screen; });
        PrivacyAccess::overrideStatusForTesting(MediaType::audio, [mic] { return mic; });
        PrivacyAccess::overrideStatusForTesting(MediaType::video, [cam] { return cam; });
        PrivacyAccess::overrideAccessibilityForTesting([ax] { return ax; });
    }
    ~Overrides() {
        // Empty functions end the override, so that the next test does not inherit these answers.
        PrivacyAccess::overrideScreenCaptureForTesting({});
        PrivacyAccess::overrideStatusForTesting(MediaType::audio, {});
        PrivacyAccess::overrideStatusForTesting(MediaType::video, {});
        PrivacyAccess::overrideAccessibilityForTesting({});
    }
};

// A stand-in settings program as the only thing in PATH; counts its runs.
struct FakeSettingsApp {
    std::string folder = test::tempFile("perm", "bin");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    FakeSettingsApp() {
        fs::create_directories(folder);
        const std::string path = folder + "/gnome-control-center";
        // Each run appends one line with all its arguments. The stream is a temporary, so the file
        // is written and closed at the end of this statement, before it can be started. The script
        // needs only the shell's own echo, which still works with the narrowed PATH.
        std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> \"" << folder << "/ran\"\n";
        fs::permissions(path, fs::perms::owner_all);
        // Lines from an earlier use of the folder would be counted as runs.
        fs::remove(folder + "/ran");
        setenv("PATH", folder.c_str(), 1);
    }
    ~FakeSettingsApp() { setenv("PATH", oldPath.c_str(), 1); }
    std::vector<std::string> runs() const {
        std::vector<std::string> out;
        // Before the first run there is no file. Reading then fails at once and the list is empty.
        std::ifstream in(folder + "/ran");
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

}  // namespace

TEST(PermissionFunctions, StatusMapOfTheFourPermissions) {
    struct Case {
        const char* why;
        bool screen;
        AuthorizationStatus mic, cam;
        bool ax;
    };
    // Only authorized becomes true: denied, restricted and not yet determined all become false.
    const Case cases[] = {
        {"all granted", true, AuthorizationStatus::authorized, AuthorizationStatus::authorized, true},
        {"denied camera, undecided microphone", true, AuthorizationStatus::notDetermined, AuthorizationStatus::denied, false},
        {"restricted counts as false", false, AuthorizationStatus::restricted, AuthorizationStatus::authorized, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Overrides o(c.screen, c.mic, c.cam, c.ax);
        Answer a;
        permissionStatusMap(a.reply);
        ASSERT_TRUE(test::pumpUntil([&] { return a.value.has_value(); })) << "answered once the states are known";
        EXPECT_EQ(*a.value, engine::EncodableValue(engine::EncodableMap{
                                {"screenRecording", c.screen},
                                {"microphone", c.mic == AuthorizationStatus::authorized},
                                {"camera", c.cam == AuthorizationStatus::authorized},
                                {"accessibility", c.ax},
                                {"getPermissionStatus", "SECOND"}}));
    }
}

TEST(PermissionFunctions, MediaRequestsAnswerOnALaterTurn) {
    Overrides o(true, AuthorizationStatus::authorized, AuthorizationStatus::denied, true);
    Answer mic, cam;
    requestMediaAccess(MediaType::audio, mic.reply);
    requestMediaAccess(MediaType::video, cam.reply);
    // The loop has not turned since the requests, so an answer here would have come from inside
    // the call.
    EXPECT_FALSE(mic.value);
    ASSERT_TRUE(test::pumpUntil([&] { return mic.value && cam.value; }));
    EXPECT_EQ(*mic.value, engine::EncodableValue(true));
    // A denied camera is an ordinary answer of false, not an error, which Answer would have
    // dropped.
    EXPECT_EQ(*cam.value, engine::EncodableValue(false));
}

TEST(PermissionFunctions, PaneLinksMatchNamesExactly) {
    struct Case {
        const char* pane;
        const char* link;
    };
    // The whole name has to match, including case. "Camera", the empty name and "camera/../x" all
    // lead to the general privacy page, and no part of the given name ends up in the link.
    for (const auto& c : {Case{"screen", "settings:privacy/ScreenCapture"}, Case{"camera", "settings:privacy/Camera"},
                          Case{"microphone", "settings:privacy/Microphone"},
                          Case{"accessibility", "settings:privacy/Accessibility"}, Case{"Camera", "settings:privacy"},
                          Case{"", "settings:privacy"}, Case{"camera/../x", "settings:privacy"}}) {
        SCOPED_TRACE(c.pane);
        EXPECT_EQ(privacyPaneURLString(c.pane), c.link);
    }
}

TEST(PermissionFunctions, AccessibilityIsAskedOnceAndThePageOpensEachTime) {
    FakeSettingsApp app;
    foundation::UserDefaults ud(test::tempFile("perm", "defaults.json"));
    {
        // This block ends before the trusted override begins, as the two must not overlap.
        Overrides untrusted(true, AuthorizationStatus::authorized, AuthorizationStatus::authorized, false);
        EXPECT_FALSE(promptAccessibilityOnce(ud));
        EXPECT_TRUE(ud.boolForKey(prefkeys::kAxPromptedOnce));
        // The flag is already set, yet the page opens again, so two runs are expected below.
        EXPECT_FALSE(promptAccessibilityOnce(ud));
        ASSERT_TRUE(test::pumpUntil([&] { return app.runs().size() == 2; }));
        EXPECT_EQ(app.runs()[0], "universal-access");
    }
    Overrides trusted(true, AuthorizationStatus::authorized, AuthorizationStatus::authorized, true);
    EXPECT_TRUE(promptAccessibilityOnce(ud));
    // Waits long enough for a program started by mistake to leave its line. The count has to stay
    // at 2.
    test::pumpFor(200);
    EXPECT_EQ(app.runs().size(), 2u);

    Answer a;
    openPrivacySettingsPaneWithReply("microphone", a.reply);
    ASSERT_TRUE(test::pumpUntil([&] { return a.value.has_value(); }));
    EXPECT_EQ(*a.value, engine::EncodableValue());
    // A separate wait, because the reply can arrive before the script has written its line.
    ASSERT_TRUE(test::pumpUntil([&] { return app.runs().size() == 3; }));
    EXPECT_EQ(app.runs()[2], "sound");
}
