// The start-recording permission dialog by missing permissions: headings, bullet lines, the
// ways out, and a click outside that leaves it open.
#include "App/app/permissions/screens/start_recording_permission_dialog.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/settings/ScreenFixture.h"

using namespace pelorin::app;
using namespace pelorin::test;
using Kind = MissingPermissionKind;
using Decision = StartRecordingPermissionDecision;

namespace {
// Opens the dialog once for each set of missing permissions over an empty page, and checks its
// texts before choosing a way out. show() returns at once with a decision that stays pending while
// the dialog is open; pressing one of its buttons completes it with the value the test compares.
// This helper returns an empty text for a button that is not there, so a missing button fails the
// comparison instead of crashing the test.
QString buttonLabel(QWidget* root, const char* id) {
    auto* b = root->findChild<QAbstractButton*>(id);
    return b ? b->text() : QString();
}
}  // namespace

TEST(StartRecordingPermissionDialog, OffersTheWaysOutThatFitTheMissingPermissions) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        RecordingStartPreflight preflight;
        bool requiredHeading, optionalHeading;
        QStringList bullets;
        const char* secondary;
        bool contentCancel;
        const char* pressed;
        std::optional<Decision> result;
    };
    // A missing required permission leaves no way to record, so the secondary button is Cancel.
    // With only optional ones missing, that button records without them, and Cancel moves into the
    // content. The first two rows press the same button and so expect different decisions.
    const Case cases[] = {
        {"only screen recording missing", {{Kind::screenRecording}, {}}, true, false, {"Screen Recording"}, "Cancel", false,
         "app_dialog_secondary_button", Decision::cancel},
        {"optional ones only", {{}, {Kind::microphone, Kind::accessibility}}, false, true,
         {"Microphone for Voice", "Accessibility for Cursor Highlight"}, "Record without missing features", true,
         "app_dialog_secondary_button", Decision::recordWithoutMissingOptionalFeatures},
        {"required and optional", {{Kind::screenRecording}, {Kind::camera}}, true, true,
         {"Screen Recording", "Camera for Face Cam"}, "Cancel", false, "app_dialog_primary_button", Decision::grantPermissions},
        {"the content's Cancel", {{}, {Kind::camera}}, false, true, {"Camera for Face Cam"}, "Record without missing features",
         true, "start_permission_content_cancel", Decision::cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScreenFixture host(std::string("startdialog-") + c.why);
        auto* anchor = host.show(new QWidget());
        auto decision = StartRecordingPermissionDialog::show(anchor, c.preflight);
        // The content may appear only after show() has returned, so the texts are not read before
        // it exists.
        ASSERT_TRUE(pumpUntil([&] { return host.find("start_permission_dialog_content") != nullptr; }));
        auto* window = host.window.get();
        EXPECT_EQ(host.find<pelorin::ui::StyledLabel>("app_dialog_title")->fullText(), "Recording setup needs your attention");
        EXPECT_EQ(host.find("start_permission_required_heading") != nullptr, c.requiredHeading);
        EXPECT_EQ(host.find("start_permission_optional_heading") != nullptr, c.optionalHeading);
        QStringList bullets;
        for (auto* l : window->findChildren<pelorin::ui::StyledLabel*>("permission_bullet_label")) bullets << l->fullText();
        // Comparing whole lists checks the order and the number of lines too: microphone has to
        // come before accessibility, and a line too many fails.
        EXPECT_EQ(bullets, c.bullets);
        EXPECT_EQ(buttonLabel(window, "app_dialog_secondary_button"), c.secondary);
        EXPECT_EQ(buttonLabel(window, "app_dialog_primary_button"), "Grant permissions");
        EXPECT_EQ(host.find("start_permission_content_cancel") != nullptr, c.contentCancel);

        // A click outside the card leaves the dialog open.
        auto* barrier = host.find("app_dialog_barrier");
        ASSERT_TRUE(barrier);
        // The point lies 3 pixels in from the barrier's top left corner, well away from the card.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
        // Gives a wrongly accepted click time to close the dialog; without the pause, the decision
        // could still look pending.
        pumpFor(100);
        EXPECT_FALSE(decision.done());

        // The earlier click must have left the decision open, as this press is the one that has to
        // supply the result.
        ASSERT_TRUE(host.clickId(c.pressed));
        ASSERT_TRUE(await(decision));
        EXPECT_EQ(decision.result(), c.result);
    }
}
