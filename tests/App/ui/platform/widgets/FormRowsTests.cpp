// Form rows, sections, toggle rows, the control box and the platform-adaptive controls:
// their breakpoints and widths, and that they report changes only when they may.
#include "App/ui/platform/widgets/app_control_box.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_section.h"
#include "App/ui/platform/widgets/app_slider_row.h"
#include "App/ui/platform/widgets/app_toggle_row.h"
#include "App/ui/platform/widgets/platform_checkbox.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "support/EventLoop.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"

#include <QMenu>
#include <cmath>
#include <limits>

using namespace pelorin::ui;
using pelorin::ui::test::KitTest;

namespace {

// A fixed-size control standing in for any row child.
QWidget* control(QSize size) {
    // The control is made without a parent, because the row, section or box that receives it
    // places it as its own child. setFixedSize pins both the minimum and the maximum size, so a
    // test that wants the child stretched has to lift both limits first.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("row_control"));
    w->setFixedSize(size);
    return w;
}

}  // namespace

using FormRowTest = KitTest;

// Each width is laid out on the same row, so the test also covers the row going from stacked to
// side by side and growing further. 519 and 520 pin the breakpoint to the pixel: 520 itself
// already counts as wide.
TEST_F(FormRowTest, StacksBelow520AndSitsSideBySideFrom520) {
    auto* row = new AppFormRow(QStringLiteral("Frame rate"), QStringLiteral("Frames per second"),
                               control(QSize(120, 30)), window.get());
    // The window is shown before the first resize, because Qt delivers a resize to a visible
    // widget at once but holds it back for a hidden one. The geometries below can therefore be
    // read straight after resize().
    show();
    struct Row {
        const char* why;
        int width;
        bool stacked;
    };
    const Row rows[] = {{"519 stacks", 519, true}, {"520 side by side", 520, false}, {"700 side by side", 700, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // The height is asked for the same width that is then set, since a stacked row needs more
        // height than a side-by-side one.
        row->resize(r.width, row->heightForWidth(r.width));
        const QRect label = row->labelBlock()->geometry();
        const QRect child = row->child()->geometry();
        EXPECT_EQ(row->isNarrow(), r.stacked);
        if (r.stacked) {
            EXPECT_EQ(child.left(), 0);
            // QRect::bottom() is top + height - 1, so a label block 20 px high at the top has its
            // bottom at 19 and the control may start at 27 or lower.
            EXPECT_GE(child.top(), label.bottom() + 8);
            EXPECT_EQ(label.width(), r.width);
        } else {
            EXPECT_EQ(label.left(), 0);
            EXPECT_EQ(label.width(), 170);
            // The last column of a row is width - 1. At 520 px the 120 px control covers columns
            // 400 to 519, well clear of the 170 px label column and its 12 px gap.
            EXPECT_EQ(child.right(), r.width - 1) << "the control is aligned to the right";
            EXPECT_GE(child.left(), 170 + 12);
        }
    }
}

// The picker has no fixed size, so it shows how the row shares out its width: the label takes 170
// px, the gap 12 px, and the control gets the rest up to its own maximum. At 600 px that is 600 -
// 170 - 12 = 418, cut to 360. At 540 px it is 358, below the maximum, so the picker fills it
// exactly.
TEST_F(FormRowTest, ExpandingControlTakesTheRestAndMirrorsRightToLeft) {
    auto* dropdown = new PlatformDropdown;
    auto* row = new AppFormRow(QStringLiteral("Format"), std::nullopt, dropdown, window.get());
    show();
    row->resize(600, row->heightForWidth(600));
    EXPECT_EQ(dropdown->width(), 360) << "418 px remain; the picker stops at 360";
    EXPECT_EQ(dropdown->geometry().right(), 599);
    row->resize(540, row->heightForWidth(540));
    EXPECT_EQ(dropdown->width(), 540 - 170 - 12);
    // The direction is set on the window and reaches the row by inheritance. The mirrored row puts
    // the picker at column 0 and the label column at the far right, ending at 599.
    window->setLayoutDirection(Qt::RightToLeft);
    row->resize(600, row->heightForWidth(600));
    EXPECT_EQ(dropdown->x(), 0);
    EXPECT_EQ(row->labelBlock()->geometry().right(), 599) << "the label column moves to the right";
}

// With no label block there is nothing to stack or to set beside the control, yet the 520 px
// breakpoint still decides its side: 400 is narrow and keeps it on the left, 600 is wide and sends
// it to the trailing edge.
TEST_F(FormRowTest, WithoutLabelTheControlSitsLeftWhenNarrowAndRightWhenWide) {
    auto* row = new AppFormRow(std::nullopt, std::nullopt, control(QSize(100, 30)), window.get());
    show();
    row->resize(400, row->heightForWidth(400));
    EXPECT_EQ(row->child()->x(), 0);
    row->resize(600, row->heightForWidth(600));
    EXPECT_EQ(row->child()->geometry().right(), 599);
    window->setLayoutDirection(Qt::RightToLeft);
    // The row is already 600 px wide, and resizing a widget to the size it has sends no resize
    // event. One more pixel makes the row lay itself out again in the new direction.
    row->resize(601, row->heightForWidth(601));
    EXPECT_EQ(row->child()->x(), 0) << "right to left, the trailing edge is on the left";
}

TEST_F(FormRowTest, SectionHeaderUppercasesAndEmptyTitleShowsOnlyTheChild) {
    auto* audio = new AppSection(QStringLiteral("Audio"), control(QSize(50, 20)), window.get());
    auto* bare = new AppSection(QString(), control(QSize(50, 20)), window.get());
    // isVisible() is false for every child of a hidden window, so the two header checks tell the
    // sections apart only once the window is shown.
    show();
    EXPECT_EQ(audio->findChild<StyledLabel*>(QStringLiteral("app_section_title"))->fullText(), QStringLiteral("AUDIO"));
    EXPECT_TRUE(audio->header()->isVisible());
    EXPECT_FALSE(bare->header()->isVisible());
}

// Two rows with the same label differ only in the description, which decides the switch's vertical
// place: centred in the row without one, at the top beside the first line with one.
TEST_F(FormRowTest, ToggleRowCentresWithoutDescriptionAndTopAlignsWithOne) {
    auto* plain = new AppToggleRow(QStringLiteral("Countdown"), std::nullopt, false, [](bool) {}, window.get());
    auto* described = new AppToggleRow(QStringLiteral("Countdown"),
                                       QStringLiteral("Wait a moment before the recording starts, so you can get "
                                                      "ready; this text wraps over several lines in a narrow row"),
                                       false, [](bool) {}, window.get());
    plain->setGeometry(0, 0, 300, 60);
    described->setGeometry(0, 100, 300, 120);
    show();
    // Layout work that Qt has queued as events is handled here, before the switch positions are
    // read.
    QCoreApplication::processEvents();
    const QRect ps = plain->toggle()->geometry();
    // The switch's geometry is in row coordinates, so it is compared with a rectangle starting at
    // 0, 0. Row height 60 gives the centre 29, and the 1 px tolerance covers the rounding of odd
    // and even heights.
    EXPECT_NEAR(ps.center().y(), QRect(0, 0, 300, 60).center().y(), 1);
    EXPECT_EQ(plain->toggle()->topPadding(), 0);
    // The row sits at y = 100 in the window, but the switch's top is still counted from the row.
    // The offsets add up: 2 px of row padding, then 4 px inside the switch, so the track starts 6
    // px below the row's top.
    const QRect ds = described->toggle()->geometry();
    EXPECT_EQ(ds.top(), 2) << "the row's own padding";
    EXPECT_EQ(described->toggle()->topPadding(), 2) << "and the switch's 2 px";
    EXPECT_EQ(described->toggle()->trackRect().top(), 2 + 2);
}

TEST_F(FormRowTest, SliderRowShowsItsValueText) {
    auto* row = new AppSliderRow(QStringLiteral("Gain"), QStringLiteral("6 dB"), control(QSize(200, 30)), window.get());
    show();
    EXPECT_TRUE(row->valueLabel()->isVisible());
    EXPECT_EQ(row->valueLabel()->fullText(), QStringLiteral("6 dB"));
    // Clearing the text at run time hides the label as a whole, instead of leaving an empty one
    // visible.
    row->setValueText(std::nullopt);
    EXPECT_FALSE(row->valueLabel()->isVisible());
}

// The width rule is a static function, so it is tested without a window. With the default limits
// the answer is the smaller of the offered width and 360. The minimum gives way to the offer: 180
// yields 180, so the child does not stick out of its box. Infinity and not-a-number have no usable
// width and yield the cap; the latter needs its own care because every ordering comparison with it
// is false.
TEST(ControlBoxTest, WidthForTheOfferedWidth) {
    struct Row {
        const char* why;
        double offered;
        int expected;
    };
    const Row rows[] = {{"wider than the cap", 500, 360},
                        {"narrower than the cap", 300, 300},
                        {"below the minimum still fits", 180, 180},
                        {"unbounded", std::numeric_limits<double>::infinity(), 360},
                        {"not a number", std::nan(""), 360}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(AppControlBox::childWidthFor(AppControlBox::Limits{}, r.offered), r.expected);
    }
}

TEST_F(FormRowTest, ControlBoxPlacesItsChildAtTheAlignment) {
    auto* child = control(QSize(10, 10));
    // The helper's fixed 10 by 10 size is undone here, minimum and maximum both. With either left
    // in place the box could not stretch the child, and the geometries below would not show the
    // box's own limits.
    child->setMinimumSize(0, 0);
    child->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    AppControlBox::Limits right;
    right.alignment = Qt::AlignRight | Qt::AlignVCenter;
    auto* box = new AppControlBox(child, right, window.get());
    box->resize(500, 40);
    show();
    // The child is capped at 360 px, so 500 - 360 = 140 px stay free on the left. Its height fills
    // all 40 px although the alignment names the vertical centre.
    EXPECT_EQ(child->geometry(), QRect(140, 0, 360, 40));
    // At 300 px the box is narrower than the cap, so the child takes the full width and the
    // alignment has no free space left to act on.
    box->resize(300, 40);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 300, 40));
}

using PlatformControlsTest = KitTest;

enum class Fps { f30, f60 };

// Binding joins the typed items to the widget's plain labels and hands choices back as optional
// values. The test rebinds the same dropdown three times, for a missing value with and without a
// placeholder and for a known one, then picks an item to show that a choice is a report and not a
// change of state.
TEST_F(PlatformControlsTest, DropdownShowsPlaceholderForUnknownValueAndReportsChoices) {
    auto* dropdown = new PlatformDropdown(window.get());
    dropdown->setObjectName(QStringLiteral("fps_dropdown"));
    std::vector<std::optional<Fps>> chosen;
    const std::vector<PlatformMenuItem<Fps>> items{{Fps::f30, QStringLiteral("30 fps")},
                                                   {Fps::f60, QStringLiteral("60 fps")}};
    bindDropdown<Fps>(dropdown, items, std::nullopt, [&](std::optional<Fps> v) { chosen.push_back(v); },
                      QStringLiteral("Choose"));
    dropdown->setGeometry(10, 10, 300, dropdown->height());
    show();
    EXPECT_EQ(dropdown->shownText(), QStringLiteral("Choose"));
    // Every bind replaces what the previous one set: the placeholder from the first call does not
    // linger here.
    bindDropdown<Fps>(dropdown, items, std::nullopt, [&](std::optional<Fps> v) { chosen.push_back(v); });
    EXPECT_EQ(dropdown->shownText(), QString()) << "no placeholder: nothing shown";
    bindDropdown<Fps>(dropdown, items, Fps::f60, [&](std::optional<Fps> v) { chosen.push_back(v); });
    EXPECT_EQ(dropdown->shownText(), QStringLiteral("60 fps"));
    EXPECT_EQ(dropdown->height(), 36);

    click(find<PlatformDropdown>("fps_dropdown"));
    // The menu may open after the click has returned, so events are pumped until it is visible.
    // ASSERT stops the test if that fails, because the next lines use the menu pointer.
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return dropdown->menu() && dropdown->menu()->isVisible(); }));
    QMenu* menu = dropdown->menu();
    // The click goes to the menu itself, at the centre of the first action's rectangle. Action 0
    // belongs to the first bound item, 30 fps.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(menu->actions().at(0)).center());
    // The report may also come through the event loop, and reading back() from an empty vector
    // would be undefined behaviour.
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.back(), Fps::f30);
    EXPECT_EQ(dropdown->shownText(), QStringLiteral("60 fps")) << "the caller's value stays until it is set";

    QTest::keyClick(dropdown, Qt::Key_Up);
    EXPECT_EQ(chosen.back(), Fps::f30) << "arrow keys pick the neighbour";
}

// The text's place is read from a picture of the control, as the columns of the first and last
// ink.
TEST_F(PlatformControlsTest, ClosedDropdownShowsItsValueAtTheLeadingEdge) {
    // The window is right to left while the application stays left to right, as under the root.
    struct Row {
        const char* why;
        Qt::LayoutDirection direction;
    };
    const Row rows[] = {{"left to right", Qt::LeftToRight}, {"right to left", Qt::RightToLeft}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        window->setLayoutDirection(r.direction);
        auto* dropdown = new PlatformDropdown(window.get());
        dropdown->setLabels({QStringLiteral("Display 1")});
        dropdown->setCurrentIndex(0);
        dropdown->setGeometry(10, 10, 300, dropdown->height());
        show();
        // grab() paints the widget into a picture even when it is not on screen. That matters in
        // the second pass, where the dropdown joins a window that is already visible and a new
        // child stays hidden until it is shown itself.
        const QImage face = dropdown->grab().toImage();
        // The ink of the value: pixels far from the face colour, between the chevron and the border.
        const QColor base = face.pixelColor(face.width() / 2, 4);
        const bool rtl = r.direction == Qt::RightToLeft;
        // The 40 columns on the chevron's side and 4 on the other side are left out, so that
        // neither the arrow nor the border counts as text. At 300 px the scan runs over 4 to 259,
        // or 40 to 295 when mirrored.
        const int from = rtl ? 40 : 4, to = rtl ? face.width() - 4 : face.width() - 40;
        int first = -1, last = -1;
        for (int x = from; x < to; ++x)
            for (int y = 8; y < face.height() - 8; ++y) {
                const QColor c = face.pixelColor(x, y);
                // The three channel differences are summed. On a white face a grey of 200 differs
                // by 3 * 55 = 165 and counts as ink, while 210 differs by 135 and passes as
                // background.
                if (std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) + std::abs(c.blue() - base.blue()) < 150)
                    continue;
                // Columns are visited from left to right, so the first hit stays and the last one
                // keeps moving. One inked pixel settles a column, and -1 remains if there was
                // none.
                if (first < 0) first = x;
                last = x;
                break;
            }
        ASSERT_GE(first, 0) << "the value is drawn";
        if (rtl) EXPECT_GE(last, face.width() - 20) << "the value ends near the right edge, away from the chevron";
        else EXPECT_LE(first, 20) << "the value starts near the left edge";
        // The window owns the dropdown; deleting it here removes it from the window, so each pass
        // begins with an empty one.
        delete dropdown;
    }
}

TEST_F(PlatformControlsTest, DropdownHeightAndWidthLimitsPerPlatform) {
    struct Row {
        const char* why;
        KitPlatform platform;
        int height;
    };
    const Row rows[] = {{"here: the Windows-styled combo box", KitPlatform::other, 36},
                        {"windows", KitPlatform::windows, 36},
                        {"macOS pop-up button", KitPlatform::macOS, 30}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // The pin comes before the dropdown because the size is checked straight after
        // construction. Declared first, it is also destroyed last and outlives the widget.
        ScopedKitPlatform pin(r.platform);
        PlatformDropdown d;
        EXPECT_EQ(d.height(), r.height);
        EXPECT_EQ(d.maximumWidth(), 360);
        EXPECT_EQ(d.minimumSizeHint().width(), 220);
    }
}

// An empty callback makes both controls read-only on every platform form. They start with opposite
// values, on and off, so a wrong toggle in either direction would be seen.
TEST_F(PlatformControlsTest, SwitchAndCheckboxWithoutCallbackCannotBeToggled) {
    const KitPlatform platforms[] = {KitPlatform::other, KitPlatform::windows, KitPlatform::macOS};
    show();
    for (KitPlatform platform : platforms) {
        SCOPED_TRACE(static_cast<int>(platform));
        ScopedKitPlatform pin(platform);
        auto* sw = new PlatformSwitch(true, {}, window.get());
        auto* box = new PlatformCheckbox(false, {}, window.get());
        sw->move(10, 10);
        box->move(10, 60);
        // The window is already visible, and children added to a visible window have to be shown
        // one by one.
        sw->show();
        box->show();
        click(sw);
        QTest::keyClick(sw, Qt::Key_Space);
        click(box);
        EXPECT_TRUE(sw->value());
        EXPECT_FALSE(box->value());
        EXPECT_FALSE(sw->isEnabled());
        EXPECT_FALSE(box->isEnabled());
        // Both are deleted while the platform is still pinned, and the next pass builds its own
        // pair.
        delete sw;
        delete box;
    }
}

// The controls do not keep the user's choice. A click sends the opposite of the held value, true
// for the switch that is off and false for the box that is checked, and the held value moves only
// when the caller sets it.
TEST_F(PlatformControlsTest, SwitchAndCheckboxReportTheOppositeValueAndShowTheCallers) {
    std::vector<bool> switched;
    std::vector<std::optional<bool>> checked;
    auto* sw = new PlatformSwitch(false, [&](bool v) { switched.push_back(v); }, window.get());
    sw->setObjectName(QStringLiteral("system_audio_switch"));
    auto* box = new PlatformCheckbox(true, [&](std::optional<bool> v) { checked.push_back(v); }, window.get());
    box->setObjectName(QStringLiteral("exclude_checkbox"));
    box->move(0, 50);
    show();
    click(find<PlatformSwitch>("system_audio_switch"));
    click(find<PlatformCheckbox>("exclude_checkbox"));
    EXPECT_EQ(switched, std::vector<bool>{true});
    EXPECT_EQ(checked, std::vector<std::optional<bool>>{false});
    EXPECT_FALSE(sw->value()) << "the switch waits for the caller";
    sw->setValue(true);
    EXPECT_TRUE(sw->value());
    EXPECT_EQ(sw->form(), ControlForm::macos) << "the macOS-styled switch is the form here";
    EXPECT_EQ(box->form(), ControlForm::standard);
}

TEST_F(PlatformControlsTest, SwitchThumbMirrorsRightToLeft) {
    auto* sw = new PlatformSwitch(true, [](bool) {}, window.get());
    sw->resize(sw->sizeHint());
    show();
    // Each call takes a new picture, so the second one shows the switch after its direction has
    // changed. The samples lie 6 px in from either end of the track at mid height, where the thumb
    // rests at one end. An opaque white pixel reads as 0xFFFFFFFF.
    auto thumbSide = [&] {
        const QImage shot = sw->grab().toImage();
        const QRect track = sw->trackRect();
        // The thumb is white; the rest of an "on" track is the brand colour.
        const QRgb left = shot.pixel(track.left() + 6, track.center().y());
        const QRgb right = shot.pixel(track.right() - 6, track.center().y());
        return std::make_pair(left, right);
    };
    const auto [ltrLeft, ltrRight] = thumbSide();
    EXPECT_EQ(ltrRight, 0xFFFFFFFFu);
    EXPECT_NE(ltrLeft, 0xFFFFFFFFu);
    sw->setLayoutDirection(Qt::RightToLeft);
    const auto [rtlLeft, rtlRight] = thumbSide();
    EXPECT_EQ(rtlLeft, 0xFFFFFFFFu);
    EXPECT_NE(rtlRight, 0xFFFFFFFFu);
}

// The form depends on the platform and, on macOS, also on the surrounding widgets: without the
// macOS theme on a parent the checkbox takes the windows form, 20 px instead of 14.
TEST_F(PlatformControlsTest, CheckboxFormPerPlatformAndTheme) {
    struct Row {
        const char* why;
        KitPlatform platform;
        bool macosTheme;
        ControlForm form;
        int box;
    };
    const Row rows[] = {{"here", KitPlatform::other, false, ControlForm::standard, 18},
                        {"windows", KitPlatform::windows, false, ControlForm::windows, 20},
                        {"macOS inside its theme", KitPlatform::macOS, true, ControlForm::macos, 14},
                        {"macOS outside its theme", KitPlatform::macOS, false, ControlForm::windows, 20}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        ScopedKitPlatform pin(r.platform);
        // The parent is declared before the checkbox so that it is destroyed after it. The other
        // way round it would delete a child that lives on the stack.
        QWidget scope;
        // The theme is installed before the checkbox is created inside it, so the form is already
        // settled when it is read after construction.
        if (r.macosTheme) MacosThemeScope::install(&scope);
        PlatformCheckbox box(false, [](std::optional<bool>) {}, &scope);
        EXPECT_EQ(box.form(), r.form);
        EXPECT_EQ(box.boxSize(), r.box);
    }
}
