// The colour dialogs as a user meets them: the picker shows whole inside the dialog, takes
// real clicks through the X server, and "Got it" hands on the colour picked there.
#include "App/app/home/post_processing/sidebar/post_background_section.h"
#include "App/app/home/recording_options/color_picker_dialog.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_color_picker.h"
#include "tests/App/app/home/RealInput.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"

#include <QPointer>

using namespace pelorin::app;
using namespace pelorin::test;
using pelorin::ui::AppColorPicker;

using ColorPickerDialogTest = pelorin::ui::test::KitTest;

// One scenario runs over three ways to open a colour dialog. Each row opens it, waits for a
// visible picker, clicks a shade and a hue, then the primary button, and compares the colour
// handed on with the one the picker held just before. All rows report into the same handedOn, so
// it is emptied before each opening.
TEST_F(ColorPickerDialogTest, ThePickerShowsAndTakesRealClicksInEveryColourDialog) {
    REQUIRE_XDOTOOL();
    window->resize(900, 700);
    show();
    std::optional<uint32_t> handedOn;
    PostSidebarCallbacks callbacks;
    callbacks.setBackgroundColor = [&](std::optional<uint32_t> c) { handedOn = c; };
    auto* section = new PostBackgroundSection(AppLocalizations::of(AppLanguage::en), callbacks, window.get());
    auto onPicked = [&](uint32_t c) { handedOn = c; };
    struct Row {
        const char* why;
        std::function<void()> open;
        uint32_t initial;
    };
    const Row rows[] = {
        {"post-processing More colors", [&] { section->openColorDialog(); }, 0xFFFFFFFFu},
        {"camera border More colors", [&] { showColorPickerDialog(window.get(), 0xFFFFFFFFu, onPicked, "Pick border color"); },
         0xFFFFFFFFu},
        {"camera chroma key", [&] { showColorPickerDialog(window.get(), 0xFF00FF00u, onPicked, "Pick chroma key color"); },
         0xFF00FF00u},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        handedOn.reset();
        r.open();
        AppColorPicker* picker = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            // A picker from an earlier row may be hidden but still a child of the window, so only
            // a visible one counts.
            for (auto* p : window->findChildren<AppColorPicker*>())
                if (p->isVisible()) picker = p;
            return picker != nullptr;
        }));
        // Whole: as tall as it is made, and nothing of it cut off by the dialog.
        EXPECT_GT(picker->height(), picker->width() / 2);
        EXPECT_EQ(picker->visibleRegion().boundingRect(), picker->rect());
        // A shade, then a hue, clicked where the screen shows them.
        const QRect area = picker->valueArea();
        ASSERT_TRUE(clickOnScreen(picker, QPoint(area.left() + area.width() * 3 / 4, area.top() + area.height() / 4)));
        // Any difference from r.initial counts as the click having arrived, so a row's initial
        // must be the colour its dialog opens with.
        ASSERT_TRUE(pumpUntil([&] { return picker->color().rgba() != r.initial; }))
            << "the click on the shades did not reach the picker";
        // The shade has to come before the hue: white has no saturation, so every hue leaves it
        // white, and two rows open at 0xFFFFFFFF. This value is the baseline for the wait on the
        // hue click.
        const uint32_t shade = picker->color().rgba();
        ASSERT_TRUE(clickOnScreen(picker, picker->hueStrip().center()));
        ASSERT_TRUE(pumpUntil([&] { return picker->color().rgba() != shade; })) << "nor did the one on the hues";
        const uint32_t picked = picker->color().rgba();
        // The picker may be deleted once the dialog closes. The QPointer turns null then, so the
        // last check can ask it, while the raw pointer must not be used after the button click.
        QPointer<AppColorPicker> open(picker);
        QWidget* gotIt = nullptr;
        for (auto* b : window->findChildren<QWidget*>(QStringLiteral("app_dialog_primary_button")))
            if (b->isVisible()) gotIt = b;
        ASSERT_TRUE(gotIt);
        ASSERT_TRUE(clickOnScreen(gotIt, gotIt->rect().center()));
        ASSERT_TRUE(pumpUntil([&] { return handedOn.has_value(); }));
        EXPECT_EQ(*handedOn, picked);
        EXPECT_TRUE(pumpUntil([&] { return !open || !open->isVisible(); })) << "Got it closes the dialog";
    }
}
