// The home error mapping: codes to texts and "Open Settings" actions.
#include "App/app/home/home_error_mapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelorin::app;

namespace {

// Feeds tables of error codes through the mapper's two entry points and compares the resulting
// text, and for `map` also the action. `map` takes a code alone, while `mapWithDetail` also takes
// a detail that may complete or replace the text. The exact wording is checked in English only;
// the sweep over three languages checks just that a real text came back. This helper supplies the
// English texts to both tables.
const AppLocalizations& en() { return AppLocalizations::of(AppLanguage::en); }

// An absent code and an empty one are separate rows: `std::nullopt` must give no message at all,
// while an empty string must give a message that is present but empty.
struct MapCase {
    const char* why;
    std::optional<QString> code;
    std::optional<QString> message;
    const char* pane;  // nullptr: no action
};

TEST(HomeErrorMapper, MapsCodesToTextsAndActions) {
    const MapCase cases[] = {
        {"no code", std::nullopt, std::nullopt, nullptr},
        {"empty code", QString(), QString(), nullptr},
        {"known code", "NO_AREA_SELECTED", "Please select an area to record first.", nullptr},
        {"lower-case code matches nothing", "screen_recording_permission", "screen_recording_permission", nullptr},
        {"preview open error has no row", "PREVIEW_OPEN_ERROR", "PREVIEW_OPEN_ERROR", nullptr},
        {"preview error has no row", "PREVIEW_ERROR", "PREVIEW_ERROR", nullptr},
        {"finalize error has no row", "RECORDING_FINALIZE_ERROR", "RECORDING_FINALIZE_ERROR", nullptr},
        {"plain message passes", "Disk is full", "Disk is full", nullptr},
        {"recording error text ends in colon", "RECORDING_ERROR", "A recording error occurred: ", nullptr},
        {"screen permission", "SCREEN_RECORDING_PERMISSION",
         "Enable Screen Recording in system settings, then try again.",
         "screen"},
        {"microphone permission", "MICROPHONE_PERMISSION_REQUIRED",
         "Enable microphone access in system settings, then try again.",
         "microphone"},
        {"accessibility permission", "ACCESSIBILITY_PERMISSION_REQUIRED",
         "Enable Accessibility for cursor highlight in system settings, then relaunch.", "accessibility"},
        {"camera permission", "CAMERA_PERMISSION_DENIED",
         "Enable camera in system settings.", "camera"},
        {"asset invalid", "ASSET_INVALID", "Failed to prepare video preview.", nullptr},
        {"disk full", "DISK_FULL", "The recording was not saved: the disk is full. Free some space, then record again.",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> asked;
        // The lambda holds `asked` by reference, so the action may only be pressed within this
        // loop pass.
        auto p = HomeErrorMapper::map(en(), c.code, [&](const std::string& pane) { asked.push_back(pane); });
        EXPECT_EQ(p.message, c.message);
        // Stops the whole test on a mismatch, because the lines below dereference `p.action` for
        // rows that name a pane.
        ASSERT_EQ(p.action.has_value(), c.pane != nullptr);
        EXPECT_TRUE(asked.empty()) << "the callback runs only when pressed";
        if (!c.pane) continue;
        EXPECT_EQ(p.action->label, "Open Settings");
        p.action->onPressed();
        // A second press must call back again: for the "screen" row, `asked` ends as {"screen",
        // "screen"}.
        p.action->onPressed();
        EXPECT_EQ(asked, (std::vector<std::string>{c.pane, c.pane}));
    }
}

// Crosses 20 codes with three languages, 60 combinations. The list is written out by hand, so a
// code added to the mapper is not covered until it is added here too.
TEST(HomeErrorMapper, EveryKnownCodeHasItsTextInEachLanguage) {
    const char* codes[] = {"ALREADY_RECORDING", "NO_WINDOW_SELECTED", "WINDOW_NOT_AVAILABLE", "NO_AREA_SELECTED",
                           "TARGET_ERROR", "NOT_RECORDING", "UNKNOWN_AUDIO_DEVICE", "BAD_QUALITY",
                           "SCREEN_RECORDING_PERMISSION", "MICROPHONE_PERMISSION_REQUIRED", "RECORDING_ERROR",
                           "OUTPUT_URL_ERROR", "ACCESSIBILITY_PERMISSION_REQUIRED", "EXPORT_ERROR",
                           "CAMERA_PERMISSION_DENIED", "EXPORT_INPUT_MISSING", "VIDEO_FILE_MISSING",
                           "CURSOR_FILE_MISSING", "ASSET_INVALID", "DISK_FULL"};
    for (auto lang : {AppLanguage::en, AppLanguage::ro, AppLanguage::ar}) {
        for (const char* code : codes) {
            SCOPED_TRACE(std::string(code) + " in " + AppLocalizations::of(lang).localeName().toStdString());
            // The callback can be left empty since no action is pressed in this test.
            auto p = HomeErrorMapper::map(AppLocalizations::of(lang), QString(code), {});
            ASSERT_TRUE(p.message);
            // A code the mapper does not know comes back as its own message, so equality here
            // means the code has no text.
            EXPECT_NE(*p.message, QString(code));
            EXPECT_FALSE(p.message->startsWith("home.")) << "missing text";
            EXPECT_FALSE(p.message->contains(" > ")) << "names a settings path that does not exist here";
        }
    }
}

struct DetailCase {
    const char* why;
    std::optional<QString> code;
    std::optional<QString> detail;
    std::optional<QString> message;
};

// A text ending in a colon takes the detail after it, or loses the colon when the detail is absent
// or empty. Other known texts ignore the detail. An unknown code yields the detail if there is
// one, otherwise the code itself.
TEST(HomeErrorMapper, JoinsTheDetailToTextsEndingInAColon) {
    const DetailCase cases[] = {
        {"detail appended", "RECORDING_ERROR", "encoder stalled", "A recording error occurred: encoder stalled"},
        {"dangling colon dropped", "OUTPUT_URL_ERROR", std::nullopt, "Could not create output file"},
        {"empty detail counts as none", "EXPORT_ERROR", QString(), "An error occurred during export"},
        {"known code wins over its message", "NO_AREA_SELECTED", "no area",
         "Please select an area to record first."},
        {"a full disk is told without the system's words", "DISK_FULL", "Writing failed: No space left on device",
         "The recording was not saved: the disk is full. Free some space, then record again."},
        {"unknown code shows its message", "PREVIEW_OPEN_ERROR", "file is gone", "file is gone"},
        {"unknown code alone", "PREVIEW_ERROR", std::nullopt, "PREVIEW_ERROR"},
        {"message without a code", std::nullopt, "just text", "just text"},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Only the message is compared, so a change to the actions `mapWithDetail` returns would
        // go unnoticed here.
        EXPECT_EQ(HomeErrorMapper::mapWithDetail(en(), c.code, c.detail, {}).message, c.message);
    }
}

}  // namespace
