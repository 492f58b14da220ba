// The permission methods over the channel answer from the kept permission states: no check
// (X connection, sound server, camera node) runs on the main thread for them, and a media
// request reads afresh on the worker before it answers.
#include "Frameworks/Privacy/PrivacyAccess.h"
#include "Runner/Channels/ProbeApp.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace pelorin;
using namespace pelorin::privacy;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Every check replaced by one that answers the given value and counts where it ran.
struct CountedChecks {
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> onMain{0}, onWorker{0};
    std::atomic<bool> microphone{false};

    CountedChecks() {
        PrivacyAccess::overrideScreenCaptureForTesting([this] { return count(), true; });
        PrivacyAccess::overrideAccessibilityForTesting([this] { return count(), false; });
        PrivacyAccess::overrideStatusForTesting(MediaType::video, [this] { return count(), AuthorizationStatus::authorized; });
        PrivacyAccess::overrideStatusForTesting(MediaType::audio, [this] {
            count();
            return microphone.load() ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        });
        onMain = 0;  // replacing kept each answer at once, on this thread
    }
    ~CountedChecks() {
        PrivacyAccess::overrideScreenCaptureForTesting({});
        PrivacyAccess::overrideAccessibilityForTesting({});
        PrivacyAccess::overrideStatusForTesting(MediaType::video, {});
        PrivacyAccess::overrideStatusForTesting(MediaType::audio, {});
    }
    void count() { ++(std::this_thread::get_id() == mainThread ? onMain : onWorker); }
};

}  // namespace

TEST(PermissionMethods, AnswersComeFromTheKeptStatesWithoutChecksOnTheMainThread) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    CountedChecks checks;
    const EncodableValue expected(EncodableMap{{"screenRecording", true},
                                               {"microphone", false},
                                               {"camera", true},
                                               {"accessibility", false},
                                               {"getPermissionStatus", "SECOND"}});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(app.call("getPermissionStatus").value, expected);
    EXPECT_EQ(app.call("isAccessibilityTrusted").value, EncodableValue(false));
    EXPECT_EQ(app.call("requestScreenRecordingPermission").value, EncodableValue(true));

    // The microphone comes: a request reads it afresh, and later status calls keep it.
    checks.microphone = true;
    EXPECT_EQ(app.call("requestMicrophonePermission").value, EncodableValue(true));
    EXPECT_EQ(*app.call("getPermissionStatus").value->find("microphone"), EncodableValue(true));
    EXPECT_EQ(checks.onMain.load(), 0) << "no check ran on the main thread";
    EXPECT_GE(checks.onWorker.load(), 4) << "the request read every state on the worker";
}

// No settings panel on the PATH: every "Open Settings" says it could not open one, rather than
// answering as if the page were shown.
TEST(PermissionMethods, APaneNoPanelCouldShowIsAnError) {
    test::ProbeApp app;
    ASSERT_TRUE(app.host) << "the app did not start";
    CountedChecks checks;  // accessibility is not trusted: its page is what would be shown
    const std::string emptyBin = test::tempFile("permission-methods", "bin");
    std::filesystem::create_directories(emptyBin);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", emptyBin.c_str(), 1);
    struct Row {
        const char* method;
        EncodableValue arguments;
    };
    const Row rows[] = {
        {"openSystemSettings", EncodableValue(EncodableMap{{"pane", "microphone"}})},
        {"openSystemSettings", EncodableValue()},
        {"openScreenRecordingSettings", EncodableValue()},
        {"openAccessibilitySettings", EncodableValue()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(app.call(row.method, row.arguments).code(), "SETTINGS_UNAVAILABLE");
    }
    setenv("PATH", oldPath.c_str(), 1);
}
