// The slider's normalisation and its change and end reports, and the segmented control's
// widths, scrolling and presses.
#include "App/ui/platform/widgets/app_segmented.h"
#include "App/ui/platform/widgets/app_slider.h"
#include "support/EventLoop.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"

#include <QScrollArea>
#include <cmath>
#include <limits>

using namespace pelorin::ui;
using pelorin::ui::test::KitTest;

// The third number of a range is its count of divisions, so 0.5 to 3 in 25 gives steps of 0.1.
// 1.234 lies 7.34 steps above the minimum, which rounds to 7 and gives 1.2. The half is rounded on
// that count and not on the value: -12.5 in -24 to -6 is 11.5 steps up, becomes 12 and gives -12,
// not -13. Zero or negative divisions skip the snapping but still clamp.
TEST(SliderNormalizeTest, ClampsAndSnapsHalvesAwayFromZero) {
    struct Row {
        const char* why;
        SliderRange range;
        double raw;
        double expected;
    };
    const Row rows[] = {
        {"snaps to the 0.1 steps", {0.5, 3, 25}, 1.234, 1.2},
        {"snaps up to the top", {0.5, 3, 25}, 2.96, 3},
        {"clamps above the range", {0.5, 3, 25}, 3.4, 3},
        {"clamps below the range", {0.5, 3, 25}, 0.2, 0.5},
        {"half step rounds away from zero", {-24, -6, 18}, -12.5, -12},
        {"continuous keeps the value", {0, 1, 0}, 0.333, 0.333},
        {"continuous still clamps", {0, 1, 0}, 1.7, 1},
        {"negative divisions are continuous", {0, 1, -3}, 0.42, 0.42},
        {"empty range gives min", {2, 2, 10}, 5, 2},
        {"not a number gives min", {0, 1, 4}, std::nan(""), 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // A step such as 0.5 + 7 * 0.1 is not exact in binary floating point, hence the small
        // tolerance.
        EXPECT_NEAR(normalizeSliderValue(r.raw, r.range), r.expected, 1e-9);
    }
}

class SliderTest : public KitTest {
protected:
    // The window owns the slider. An empty change callback makes it read-only, so the tests choose
    // the mode by what they pass here. The value 1.0 and the 25 steps of 0.1 are the basis of the
    // numbers in the tests.
    AppSlider* make(std::function<void(double)> changed, std::function<void(double)> ended) {
        auto* s = new AppSlider(1.0, {0.5, 3, 25}, std::move(changed), std::move(ended), window.get());
        s->setObjectName(QStringLiteral("zoom_slider"));
        s->setGeometry(20, 20, 270, 32);
        return s;
    }
};

TEST_F(SliderTest, DefaultFormReportsNormalisedChangesAndTheEndValue) {
    std::vector<double> changes, ends;
    AppSlider* slider = make([&](double v) { changes.push_back(v); }, [&](double v) { ends.push_back(v); });
    show();
    EXPECT_EQ(slider->form(), ControlForm::standard);
    const int y = slider->height() / 2;
    // xForValue turns a value into a position, so the test needs no knowledge of the track's
    // margins. Rounding to a whole pixel shifts the press by half a pixel at most, little against
    // a step of about 10 px.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(qRound(slider->xForValue(1.234)), y));
    QTest::mouseMove(slider, QPoint(qRound(slider->xForValue(2.0)), y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(qRound(slider->xForValue(2.0)), y));
    // front() on an empty vector is undefined, so the test stops here if nothing was reported.
    ASSERT_FALSE(changes.empty());
    // Normalising a value that is already on a step returns it unchanged, which makes the function
    // its own check for each report. The count of reports is left open.
    for (double v : changes) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(v, normalizeSliderValue(v, {0.5, 3, 25}), 1e-9) << "every report is on a step";
    }
    EXPECT_NEAR(changes.front(), 1.2, 1e-9);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0], 2.0, 1e-9);
    EXPECT_NEAR(slider->shownValue(), 1.0, 1e-9) << "the shown value is the caller's until it is set";
}

// The end callback is set and still stays silent: the change callback alone decides whether the
// slider takes input.
TEST_F(SliderTest, NotInteractiveWithoutOnChanged) {
    std::vector<double> ends;
    AppSlider* slider = make({}, [&](double v) { ends.push_back(v); });
    show();
    click(slider);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(ends.empty());
}

TEST_F(SliderTest, MacosFormReportsTheLastValueOnPointerUp) {
    // The platform is pinned before the slider is made, so that it is built in its macOS form.
    ScopedKitPlatform pin(KitPlatform::macOS);
    std::vector<double> changes, ends;
    AppSlider* slider = make([&](double v) { changes.push_back(v); }, [&](double v) { ends.push_back(v); });
    show();
    EXPECT_EQ(slider->form(), ControlForm::macos);
    // The press lands on the thumb at the held value, so the first press and release involve no
    // movement.
    const QPoint onThumb(qRound(slider->xForValue(1.0)), slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, onThumb);
    EXPECT_TRUE(slider->pointerActive());
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, onThumb);
    ASSERT_EQ(ends.size(), 1u) << "down and up without a move still end";
    EXPECT_NEAR(ends[0], slider->lastValue(), 1e-9);

    // The parent drops onChanged mid-drag: the following pointer up reports nothing.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, onThumb);
    // Taking the callback away ends the running drag as well as disabling the slider. The release
    // that follows finds no active pointer, and the one entry in ends is still that of the first
    // release.
    slider->setOnChanged({});
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, onThumb);
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_FALSE(slider->pointerActive());
    EXPECT_FALSE(slider->isEnabled()) << "not interactive: drawn faded and announced disabled";
}

// One pixel is set aside before, between and after the segments, so two segments cost 3 px. 360
// gives (360 - 3) / 2 = 178.5, floored to 178. 223 gives exactly 110, the smallest width allowed,
// while 222 gives 109.5 and scrolls. A missing segment width means natural width, and the scrolls
// flag tells whether the control also scrolls. Zero, infinite, absent and not-a-number widths
// count as no limit.
TEST(SegmentedLayoutTest, SegmentWidthOrScrolling) {
    struct Row {
        const char* why;
        int count;
        std::optional<double> width;
        std::optional<int> segmentWidth;
        bool scrolls;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"two in 360 share it, floored", 2, 360.0, 178, false},
        {"two in 200 scroll", 2, 200.0, std::nullopt, true},
        {"exactly 110 each fits", 2, 223.0, 110, false},
        {"one px short scrolls", 2, 222.0, std::nullopt, true},
        {"unbounded: natural width", 2, inf, std::nullopt, false},
        {"absent: natural width", 2, std::nullopt, std::nullopt, false},
        {"not a number: natural width", 2, std::nan(""), std::nullopt, false},
        {"zero: natural width", 3, 0.0, std::nullopt, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        const auto layout = AppSegmented::layoutFor(r.count, r.width);
        EXPECT_EQ(layout.segmentWidth, r.segmentWidth);
        EXPECT_EQ(layout.scrolls, r.scrolls);
    }
}

enum class Fit { fit, fill };

using SegmentedTest = KitTest;

// One control goes through both layouts. At 360 px the segments share the width, at 200 px the
// share would be 98.5 px, under the minimum of 110, and the control scrolls instead.
TEST_F(SegmentedTest, FillsItsWidthOrScrollsAndReportsPresses) {
    std::vector<Fit> pressed;
    auto* control = new AppSegmented(window.get());
    control->setObjectName(QStringLiteral("fit_mode_segmented"));
    bindSegmented<Fit>(control,
                       {{Fit::fit, QStringLiteral("Fit"), KitGlyph::check}, {Fit::fill, QStringLiteral("Fill"), KitGlyph::check}},
                       Fit::fit, [&](const Fit& f) { pressed.push_back(f); });
    control->setGeometry(0, 0, 360, control->sizeHint().height());
    show();
    EXPECT_EQ(control->segment(0)->width(), 178);
    EXPECT_EQ(control->segment(1)->width(), 178);
    EXPECT_FALSE(control->isScrolling());
    EXPECT_TRUE(control->segment(0)->isSelected());
    // The borders lie in the 1 px gaps around the segments, so they are drawn, not clipped.
    const QImage shot = control->grab().toImage();
    // right() is the last column inside the segment, so one more is the gap where the dividing
    // line is drawn.
    const int between = control->segment(0)->geometry().right() + 1;
    // The sample at x = 380 lies to the right of the control, which ends at 359, and so gives the
    // bare window colour.
    const QRgb background = window->grab().toImage().pixel(380, 5);
    EXPECT_NE(shot.pixel(between, control->height() / 2), background) << "line between the segments";
    // Column 240 falls inside the second segment, and row 0 is the gap above it.
    EXPECT_NE(shot.pixel(control->width() / 2 + 60, 0), background) << "top border of the second segment";

    // The second segment is pressed first and then the one already selected, so the list shows
    // that both presses are reported in order.
    click(control->segment(1));
    click(control->segment(0));
    EXPECT_EQ(pressed, (std::vector<Fit>{Fit::fill, Fit::fit})) << "a press reports, also when already selected";
    EXPECT_TRUE(control->segment(0)->isSelected()) << "the selection follows the caller's value only";

    control->resize(200, control->height());
    EXPECT_TRUE(control->isScrolling());
    EXPECT_GE(control->segment(0)->width(), 110);
    EXPECT_GE(control->segment(1)->width(), 110);
    // Two segments of at least 110 px make the content wider than the 200 px control, which is
    // what leaves something to scroll.
    EXPECT_GT(control->scrollArea()->widget()->width(), 200);

    EXPECT_GE(control->sizeHint().width(), 2 * 110 + 3) << "unbounded: natural widths of at least 110";
}

// The bound value 5 belongs to neither item. The control then reports index -1 and marks no
// segment instead of falling back to the first, and a press still delivers the item's own value.
TEST_F(SegmentedTest, ValueMatchingNoItemSelectsNothing) {
    std::vector<int> pressed;
    auto* control = new AppSegmented(window.get());
    bindSegmented<int>(control, {{1, QStringLiteral("One"), {}}, {2, QStringLiteral("Two"), {}}}, 5,
                       [&](const int& v) { pressed.push_back(v); });
    control->setGeometry(0, 0, 400, control->sizeHint().height());
    show();
    EXPECT_EQ(control->selectedIndex(), -1);
    EXPECT_FALSE(control->segment(0)->isSelected());
    EXPECT_FALSE(control->segment(1)->isSelected());
    click(control->segment(1));
    EXPECT_EQ(pressed, std::vector<int>{2});
}
