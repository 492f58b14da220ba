// The control sets' themes, and switching the application theme: the animation passes
// through interpolated tokens and a light/dark switch repaints the kit.
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_inline_notice.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/theme/app_style_sheet.h"
#include "App/ui/theme/theme_builders.h"
#include "App/ui/theme/theme_host.h"
#include "support/EventLoop.h"

#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelorin::ui;

// Pins the built light, dark, macOS and Windows themes to fixed colours and sizes, then drives the
// shared ThemeHost through animated and immediate switches. The builder tests only read values.
// The switch tests change a process-wide host, so their fixture puts it back to light, without
// animation, on both sides of each test. They watch a change from three places: the themeChanged
// signal, the pixels of a real window, and the colours a button reports under a ThemeOverride.
TEST(ThemeBuildersTest, LightAndDarkThemesCarryTheirPaletteAndExtensions) {
    struct Row {
        const char* why;
        ThemeData theme;
        Brightness brightness;
        QRgb scaffold;
    };
    const Row rows[] = {{"light", buildLightTheme(), Brightness::light, 0xFFF7F4FC},
                        {"dark", buildDarkTheme(), Brightness::dark, 0xFF0A0A0D}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(r.theme.brightness, r.brightness);
        EXPECT_EQ(r.theme.colorScheme.brightness, r.brightness);
        EXPECT_EQ(r.theme.scaffoldBackground.rgba(), r.scaffold);
        // The three extensions are dereferenced just below, so a missing one has to stop the test
        // here instead of being read through.
        ASSERT_TRUE(r.theme.tokens && r.theme.spacing && r.theme.typography);
        EXPECT_EQ(*r.theme.tokens, AppThemeTokens::fallback(r.brightness));
        EXPECT_EQ(*r.theme.typography, AppTypographyTokens::fallback(r.brightness));
        EXPECT_EQ(r.theme.appSpacing(), AppSpacingTokens{});
        EXPECT_EQ(r.theme.primary.rgba(), 0xFF8957E5u);
    }
}

TEST(ThemeBuildersTest, ComponentSettingsFollowThePalette) {
    const ThemeData light = buildLightTheme();
    // The expected value goes through withOpacity too, so this pins the base colour and the 65 %,
    // not how the alpha is rounded.
    EXPECT_EQ(light.inputs.disabledBorder.side.rgba(), withOpacity(argb(0xFFD7CDEA), 0.65).rgba());
    EXPECT_EQ(light.inputs.focusedBorder.side.rgba(), 0xFF8957E5u);
    EXPECT_DOUBLE_EQ(light.inputs.focusedBorder.width, 1.4);
    EXPECT_EQ(light.inputs.enabledBorder.radius, 10);
    EXPECT_EQ(light.inputs.contentPadding, QMargins(12, 10, 12, 10));
    EXPECT_EQ(light.textTheme.titleMedium.size, 15);
    EXPECT_EQ(light.textTheme.titleMedium.weight, 700);
    EXPECT_EQ(light.textTheme.bodyLarge.size, 14);
    // Alpha 0xF7 is 247 of 255, so the light card is white at about 97 % and lets a little of the
    // page through.
    EXPECT_EQ(light.cards.colour.rgba(), 0xF7FFFFFFu);
    // 255 * 0.06 = 15.3, stored as 15. The other two shadows work the same way: 255 * 0.28 = 71.4
    // gives 71, and 255 * 0.08 = 20.4 gives 20.
    EXPECT_EQ(light.cards.shadowColour.alpha(), 15);  // black at 6 %
    EXPECT_EQ(buildDarkTheme().cards.shadowColour.alpha(), 71);  // black at 28 %
    EXPECT_EQ(light.elevatedButtons.disabledBackground->rgba(), 0xFFF0EAFBu);
    EXPECT_EQ(light.outlinedButtons.side->rgba(), 0xFFC2B3E4u);
    EXPECT_EQ(light.switches.trackSelected.rgba(), withOpacity(argb(0xFF8957E5), 0.5).rgba());
    EXPECT_EQ(light.sliders.inactiveTrack.rgba(), 0xFFF0EAFBu);

    const MacosThemeData mac = buildMacosTheme(Brightness::dark);
    EXPECT_EQ(mac.canvas.rgba(), 0xF014141Bu);
    EXPECT_EQ(mac.iconButtons.hover.rgba(), withOpacity(argb(0xFF8957E5), 0.18).rgba());
    EXPECT_EQ(mac.icons.size, 20);
    const WindowsThemeData win = buildWindowsTheme(Brightness::light);
    EXPECT_EQ(win.accent.rgba(), 0xFF8957E5u);
    EXPECT_EQ(win.menuColour.rgba(), 0xFFF7F3FDu);
    EXPECT_EQ(win.shadowColour.alpha(), 20);  // black at 8 %
}

TEST(ThemeModeTest, ModeNamesResolveToABrightness) {
    struct Row {
        const char* mode;
        Brightness system;
        Brightness expected;
    };
    // The fixed modes are paired with the opposite system brightness, so a resolver that merely
    // returned the system value would fail them. An unknown name is no error: "garbage" on a dark
    // system gives dark.
    const Row rows[] = {{"light", Brightness::dark, Brightness::light},
                        {"dark", Brightness::light, Brightness::dark},
                        {"system", Brightness::dark, Brightness::dark},
                        {"system", Brightness::light, Brightness::light},
                        {"garbage", Brightness::dark, Brightness::dark}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        EXPECT_EQ(resolveThemeMode(QString::fromLatin1(r.mode), r.system), r.expected);
    }
}

// The false argument applies a brightness at once, so each test begins from a light theme at rest.
// SetUp runs for every test, so install() is called repeatedly on the same host.
class ThemeSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeHost::instance().setBrightness(Brightness::light, false);
        ThemeHost::instance().install();
    }
    // Runs after a failed ASSERT as well, so a test that stops while dark does not pass that theme
    // on to the next one.
    void TearDown() override { ThemeHost::instance().setBrightness(Brightness::light, false); }
};

TEST_F(ThemeSwitchTest, SwitchAnimatesThroughInterpolatedTokens) {
    ThemeHost& host = ThemeHost::instance();
    std::vector<QRgb> surfaces;
    {
        // The watch ends with this block, however the wait below ends.
        QObject watch;
        // The host outlives this test and the lambda writes to a local vector. With watch as the
        // context object the connection dies with it; otherwise the switch in TearDown could write
        // to a vector that is gone.
        QObject::connect(&host, &ThemeHost::themeChanged, &watch,
                         [&] { surfaces.push_back(host.current().appTokens().trackSurface.rgba()); });
        // Without the second argument the switch is animated: the call returns while the animation
        // is still running, and the event loop has to be pumped to finish it.
        host.setBrightness(Brightness::dark);
        EXPECT_TRUE(host.isAnimating());
        ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !host.isAnimating(); }, pelorin::test::kMinuteMs))
            << "the switch did not end";
    }
    EXPECT_GE(surfaces.size(), 3u) << "the switch is drawn over several frames";
    EXPECT_EQ(host.current().appTokens(), AppThemeTokens::fallback(Brightness::dark));
    EXPECT_EQ(host.current().brightness, Brightness::dark);
    const QRgb lightTrack = 0xFFFDFBFF, darkTrack = 0xFF0E0E13;
    // The frame count alone would accept three frames of the end colours. One colour that is
    // neither end shows that the tokens were really interpolated.
    const bool sawIntermediate = std::any_of(surfaces.begin(), surfaces.end(),
                                             [&](QRgb c) { return c != lightTrack && c != darkTrack; });
    EXPECT_TRUE(sawIntermediate) << "frames seen: " << surfaces.size();
    // The last signal must already carry the exact dark value, so a listener that repaints only on
    // themeChanged ends up right.
    EXPECT_EQ(surfaces.back(), darkTrack);
}

TEST_F(ThemeSwitchTest, LightDarkSwitchRepaintsTheKitAndSwitchingBackRestoresIt) {
    QWidget window;
    window.setObjectName(QStringLiteral("theme_switch_window"));
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new AppButton(QStringLiteral("Record"), [] {}, &window));
    column->addWidget(new AppButton(QStringLiteral("Cancel"), [] {}, &window, AppButtonVariant::secondary));
    column->addWidget(new AppInlineNotice(QStringLiteral("Heads up"), AppInlineNoticeVariant::warning, &window));
    column->addWidget(new PlatformSwitch(true, [](bool) {}, &window));
    auto* field = new QLineEdit(&window);
    field->setObjectName(QStringLiteral("stock_text_field"));
    column->addWidget(field);
    column->addStretch(1);
    window.resize(320, 260);
    QCursor::setPos(QPoint(1900, 1060));  // a hovered button would paint lighter
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Pending events are handled first so that repaints caused by the switch are done. The fixed
    // format makes pixel() and the whole-image comparison below work on like data.
    auto grab = [&] {
        QCoreApplication::processEvents();
        return window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage light = grab();
    ThemeHost::instance().setBrightness(Brightness::dark, false);
    const QImage dark = grab();
    ThemeHost::instance().setBrightness(Brightness::light, false);
    const QImage back = grab();

    // Widget coordinates serve directly as image coordinates here and below, which holds at a
    // device pixel ratio of 1.
    const QPoint corner(2, window.height() - 3);  // the window background below the stretch
    EXPECT_EQ(light.pixel(corner), 0xFFF7F4FCu);
    EXPECT_EQ(dark.pixel(corner), 0xFF0A0A0Du);
    auto* notice = window.findChild<AppInlineNotice*>();
    // The notice is a direct child of the window, so its geometry is already in window
    // coordinates. The point lies 6 pixels in from the right edge, where the plain fill is
    // expected: the background of the warning tone.
    const QPoint inNotice = notice->geometry().topLeft() + QPoint(notice->width() - 6, notice->height() / 2);
    EXPECT_EQ(light.pixel(inNotice), 0xFFFEF4E7u);
    EXPECT_EQ(dark.pixel(inNotice), 0xFF44331Eu);
    // Index 0 is the Record button, created first. Cancel is a secondary button and would not show
    // the brand fill.
    auto* primary = window.findChildren<AppButton*>().at(0);
    const QPoint inPrimary = primary->geometry().topLeft() + QPoint(4, primary->height() / 2);
    EXPECT_EQ(light.pixel(inPrimary), 0xFF8957E5u) << "the brand fill stays in both brightnesses";
    EXPECT_EQ(dark.pixel(inPrimary), 0xFF8957E5u);
    // The stock text field follows through its style sheet, which reads the palette.
    const QPoint inField = field->geometry().topLeft() + QPoint(field->width() - 8, field->height() / 2);
    EXPECT_EQ(light.pixel(inField), 0xFFF7F3FDu);
    EXPECT_EQ(dark.pixel(inField), 0xFF181820u);
    // There is no tolerance, so anything that changes by itself between the grabs, such as a hover
    // effect, fails this just as a wrong colour does.
    EXPECT_EQ(light, back) << "switching back repaints the light kit pixel for pixel";
    EXPECT_NE(light, dark);
}

TEST_F(ThemeSwitchTest, OverrideThemesASubtreeOnly) {
    QWidget outside;
    QWidget scope;
    auto* inside = new AppButton(QStringLiteral("Inside"), [] {}, &scope, AppButtonVariant::secondary);
    // Declared after its parent, so it is destroyed first and takes itself off the parent's child
    // list. In the other order the parent would delete a stack object.
    AppButton plain(QStringLiteral("Outside"), [] {}, &outside, AppButtonVariant::secondary);
    ThemeOverride::set(&scope, buildDarkTheme());
    EXPECT_EQ(themeOf(inside).brightness, Brightness::dark);
    // This is the dark scheme's highest container colour, and 0xFFF3EEFC is the light one. The
    // button was built before the override was set, so it must pick up the new theme without being
    // recreated.
    EXPECT_EQ(inside->background().rgba(), 0xFF271E3Cu);
    EXPECT_EQ(plain.background().rgba(), 0xFFF3EEFCu);
    EXPECT_EQ(appTokensOf(inside), AppThemeTokens::fallback(Brightness::dark));
    // Clearing must bring the same button back to the host's light theme, not leave it with the
    // colours it last used.
    ThemeOverride::clear(&scope);
    EXPECT_EQ(inside->background().rgba(), 0xFFF3EEFCu);
}
