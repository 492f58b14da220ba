// The palette, the token records and their interpolation, checked against the fixed
// colour tables.
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/theme/resolved_palette.h"
#include "App/ui/theme/theme_builders.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace pelorin::ui;

namespace {

// Compares the resolved palette, the token records and the styles derived from them with fixed
// tables of expected values. A table row carries a label, an input and the expected result, and
// one loop walks the rows under SCOPED_TRACE so that a failure names its row. Later tests cover
// what happens around the tables: fallbacks when a theme lacks its extensions, interpolation at
// the ends and in between, and equality with hashing. The tests share only constant tables and
// need no particular order.
struct ColourCase {
    const char* why;
    Brightness brightness;
    // A plain function pointer, so the lambdas in the table must not capture anything. It returns
    // the colour by value, which lets the palette it reads from be a temporary.
    QColor (*read)(const ResolvedPalette&);
    // Laid out as 0xAARRGGBB and compared with rgba(), so a wrong opacity fails as well as a wrong
    // colour.
    QRgb expected;
};

// Two kinds of derived colour appear here. Opacity changes only the alpha, rounded to nearest: 12
// % is 30.6, so 31 or 0x1F, and 34 % is 86.7, so 87 or 0x57. Blends stay opaque: brand 0x8957E5 at
// 10 % over white has red 255 - 0.10 * 118 = 243.2, so 0xF3, and at 18 % over the dark surface red
// is 18 + 0.18 * 119 = 39.4, so 0x27.
const ColourCase kPaletteCases[] = {
    {"light surface is white", Brightness::light, [](const ResolvedPalette& p) { return p.surface; }, 0xFFFFFFFF},
    {"light text primary", Brightness::light, [](const ResolvedPalette& p) { return p.textPrimary; }, 0xFF241A35},
    {"dark surface", Brightness::dark, [](const ResolvedPalette& p) { return p.surface; }, 0xFF121217},
    {"dark text primary", Brightness::dark, [](const ResolvedPalette& p) { return p.textPrimary; }, 0xFFF5F2FF},
    {"light background", Brightness::light, [](const ResolvedPalette& p) { return p.background; }, 0xFFF7F4FC},
    {"dark background", Brightness::dark, [](const ResolvedPalette& p) { return p.background; }, 0xFF0A0A0D},
    {"brand in light", Brightness::light, [](const ResolvedPalette& p) { return p.tokens.brand; }, 0xFF8957E5},
    {"brand in dark", Brightness::dark, [](const ResolvedPalette& p) { return p.tokens.brand; }, 0xFF8957E5},
    {"on-brand is white for the dark brand colour", Brightness::light,
     [](const ResolvedPalette& p) { return p.onBrand; }, 0xFFFFFFFF},
    {"light tokens border is border at 95 %", Brightness::light,
     [](const ResolvedPalette& p) { return p.tokens.border; }, 0xF2D7CDEA},
    {"dark tokens border is opaque", Brightness::dark, [](const ResolvedPalette& p) { return p.tokens.border; },
     0xFF2E2E39},
    {"light brand soft is brand at 12 %", Brightness::light,
     [](const ResolvedPalette& p) { return p.tokens.brandSoft; }, 0x1F8957E5},
    {"dark brand soft is brand at 20 %", Brightness::dark,
     [](const ResolvedPalette& p) { return p.tokens.brandSoft; }, 0x338957E5},
    {"light highest container blends brand 10 %", Brightness::light,
     [](const ResolvedPalette& p) { return p.colorScheme.surfaceContainerHighest; }, 0xFFF3EEFC},
    {"dark highest container blends brand 18 %", Brightness::dark,
     [](const ResolvedPalette& p) { return p.colorScheme.surfaceContainerHighest; }, 0xFF271E3C},
    {"light error container", Brightness::light,
     [](const ResolvedPalette& p) { return p.colorScheme.errorContainer; }, 0xFFF7E9EC},
    {"dark error container", Brightness::dark, [](const ResolvedPalette& p) { return p.colorScheme.errorContainer; },
     0xFF3D282F},
    {"light scrim is black at 55 %", Brightness::light, [](const ResolvedPalette& p) { return p.colorScheme.scrim; },
     0x8C000000},
    {"dark shadow is black at 34 %", Brightness::dark, [](const ResolvedPalette& p) { return p.colorScheme.shadow; },
     0x57000000},
    {"secondary container is the high surface", Brightness::dark,
     [](const ResolvedPalette& p) { return p.colorScheme.secondaryContainer; }, 0xFF20202A},
};

struct ToneCase {
    const char* why;
    Brightness brightness;
    // A pointer to member, so that one loop can read info, success, warning and error from the
    // same token record.
    AppToneColors AppThemeTokens::*tone;
    QRgb background, foreground, border;
};

// Backgrounds are opaque blends and borders are translucent. For the light warning, 0xF3A635 at 12
// % over white gives green 255 - 0.12 * 89 = 244.3, so 0xF4, and its border alpha 0x2E is 46, or
// 18 %. The dark error tone starts from another base colour, 0xFF8B9A, than the light one,
// 0xB32643.
const ToneCase kToneCases[] = {
    {"info light", Brightness::light, &AppThemeTokens::info, 0xFFF3EEFC, 0xFF5F3FA9, 0x298957E5},
    {"info dark", Brightness::dark, &AppThemeTokens::info, 0xFF2A2040, 0xFFD5C6FF, 0x478957E5},
    {"success light", Brightness::light, &AppThemeTokens::success, 0xFFEBF6EF, 0xFF2F7C46, 0x293BA55D},
    {"success dark", Brightness::dark, &AppThemeTokens::success, 0xFF1A2F25, 0xFFABEDBC, 0x473BA55D},
    {"warning light", Brightness::light, &AppThemeTokens::warning, 0xFFFEF4E7, 0xFF8A5A12, 0x2EF3A635},
    {"warning dark", Brightness::dark, &AppThemeTokens::warning, 0xFF44331E, 0xFFFFDEA3, 0x47F3A635},
    {"error light", Brightness::light, &AppThemeTokens::error, 0xFFF7E9EC, 0xFF8F243B, 0x2EB32643},
    {"error dark", Brightness::dark, &AppThemeTokens::error, 0xFF462D34, 0xFFFFC1C8, 0x47FF8B9A},
};

}  // namespace

TEST(ResolvedPaletteTest, FixedAndDerivedColoursMatchTheTables) {
    for (const auto& c : kPaletteCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.read(ResolvedPalette::forBrightness(c.brightness)).rgba(), c.expected);
    }
}

TEST(ResolvedPaletteTest, ToneSetsBlendTheirBaseOverTheSurface) {
    for (const auto& c : kToneCases) {
        SCOPED_TRACE(c.why);
        // The tone is copied out because the palette is a temporary that is gone at the end of
        // this statement.
        const AppToneColors tone = ResolvedPalette::forBrightness(c.brightness).tokens.*c.tone;
        EXPECT_EQ(tone.background.rgba(), c.background);
        EXPECT_EQ(tone.foreground.rgba(), c.foreground);
        EXPECT_EQ(tone.border.rgba(), c.border);
    }
}

TEST(ResolvedPaletteTest, BrightnessEstimatePicksTheTextOnTheBrand) {
    // The result describes the colour itself, not the text on it: a dark brand calls for white
    // text. With a luminance of 0.178 the contrast against white is 1.05 / 0.228, about 4.6.
    EXPECT_EQ(estimateBrightness(argb(0xFF8957E5)), Brightness::dark);
    EXPECT_EQ(estimateBrightness(argb(0xFFFFE680)), Brightness::light);
    EXPECT_NEAR(relativeLuminance(argb(0xFF8957E5)), 0.178, 0.002);
}

TEST(TypographyTokensTest, StylesFollowTheTableAndAreBuiltAfresh) {
    const ResolvedPalette light = ResolvedPalette::forBrightness(Brightness::light);
    const AppTypographyTokens t = light.typographyTokens();
    struct Row {
        const char* why;
        TextStyle style;
        double size;
        int weight;
        double height;
        QRgb colour;
    };
    // Only two colours occur: the primary text colour, and 0xFF6F6685 for the quieter styles such
    // as helper and overline.
    const Row rows[] = {
        {"pageTitle", t.pageTitle, 22, 700, 1.15, 0xFF241A35}, {"sectionTitle", t.sectionTitle, 18, 700, 1.2, 0xFF241A35},
        {"overline", t.overline, 11, 700, 1.2, 0xFF6F6685},    {"rowTitle", t.rowTitle, 13, 600, 1.25, 0xFF241A35},
        {"body", t.body, 13, 400, 1.35, 0xFF241A35},           {"helper", t.helper, 12, 400, 1.35, 0xFF6F6685},
        {"value", t.value, 12, 600, 1.25, 0xFF6F6685},         {"button", t.button, 13, 600, 1.2, 0xFF241A35},
        {"railLabel", t.railLabel, 11, 600, 1.2, 0xFF6F6685},  {"mono", t.mono, 12, 600, 1.2, 0xFF6F6685},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(r.style.size, r.size);
        EXPECT_EQ(r.style.weight, r.weight);
        // Compared exactly, so a height such as 1.15 has to arrive as the very same double and not
        // as the result of a calculation.
        EXPECT_EQ(r.style.height, r.height);
        EXPECT_EQ(r.style.colour.rgba(), r.colour);
    }
    EXPECT_EQ(t.overline.letterSpacing, 1.1);
    EXPECT_EQ(t.mono.family, QStringLiteral("monospace"));
    // A second call must give an equal record, so the styles may not depend on earlier calls.
    EXPECT_EQ(light.typographyTokens(), t);
    EXPECT_EQ(AppTypographyTokens::fallback(Brightness::dark).body.colour.rgba(), 0xFFF5F2FFu);
}

TEST(ThemeDataTest, ThemeWithoutExtensionsFallsBackForItsSchemeBrightness) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(b == Brightness::light ? "light" : "dark");
        ThemeData bare = buildThemeData(b);
        // Starts from a complete theme and takes the extensions away, so the accessors below have
        // only their defaults to return. Both brightnesses are run because a fallback fixed to one
        // of them would still pass its own half.
        bare.tokens.reset();
        bare.spacing.reset();
        bare.typography.reset();
        EXPECT_EQ(bare.appTokens(), AppThemeTokens::fallback(b));
        EXPECT_EQ(bare.appTypography(), AppTypographyTokens::fallback(b));
        const AppSpacingTokens s = bare.appSpacing();
        // Both arrays follow the same field order, and the loop bound is their length. A new
        // spacing field has to be added to all three.
        const double got[] = {s.xs, s.sm, s.md, s.lg, s.xl, s.xxl, s.pagePadding, s.panelPadding, s.dialogPadding};
        const double want[] = {4, 8, 12, 16, 20, 24, 16, 20, 24};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "spacing field " << i;
    }
}

TEST(ThemeExtensionLerpTest, EndsAbsentOtherAndMidpoint) {
    const AppThemeTokens light = AppThemeTokens::fallback(Brightness::light);
    const AppThemeTokens dark = AppThemeTokens::fallback(Brightness::dark);
    EXPECT_EQ(light.lerp(std::nullopt, 0.5), light) << "absent other returns the receiver";
    // Position 0 must give the receiver and position 1 the other theme exactly, so that an
    // animation starts and ends without a jump in colour.
    EXPECT_EQ(light.lerp(dark, 0).border.rgba(), light.border.rgba());
    EXPECT_EQ(light.lerp(dark, 1).border.rgba(), dark.border.rgba());
    EXPECT_EQ(light.lerp(dark, 1).warning.background.rgba(), dark.warning.background.rgba());
    // Channel by channel, opacity included: 0xF2 and 0xFF meet half way.
    const QColor mid = light.lerp(dark, 0.5).border;
    // (242 + 255) / 2 is 248.5, which no 8-bit channel can hold, so a tolerance of 1 accepts 248
    // or 249. The red and blue midpoints, 130.5 and 140.5, need it for the same reason.
    EXPECT_NEAR(mid.alpha(), (0xF2 + 0xFF) / 2.0, 1);
    EXPECT_NEAR(mid.red(), (0xD7 + 0x2E) / 2.0, 1);
    EXPECT_NEAR(light.lerp(dark, 0.5).backgroundGradient.to.blue(), (0xFF + 0x1A) / 2.0, 1);

    AppSpacingTokens wide;
    wide.md = 20;
    // 12 + (20 - 12) * 0.25 = 14.
    EXPECT_EQ(AppSpacingTokens{}.lerp(wide, 0.25).md, 14);
    EXPECT_EQ(AppSpacingTokens{}.lerp(std::nullopt, 0.25), AppSpacingTokens{});

    const AppTypographyTokens tl = AppTypographyTokens::fallback(Brightness::light);
    const AppTypographyTokens td = AppTypographyTokens::fallback(Brightness::dark);
    EXPECT_EQ(tl.lerp(td, 0), tl);
    EXPECT_EQ(tl.lerp(td, 1).body.colour.rgba(), td.body.colour.rgba());
    EXPECT_EQ(tl.lerp(std::nullopt, 0.7), tl);
}

TEST(ToneColorsTest, EqualityAndHashFollowTheThreeColours) {
    const AppToneColors a{argb(0xFF010203), argb(0xFF040506), argb(0x80070809)};
    const AppToneColors same{argb(0xFF010203), argb(0xFF040506), argb(0x80070809)};
    EXPECT_EQ(a, a);
    EXPECT_EQ(a, same);
    EXPECT_EQ(a.hash(), same.hash());
    // Changes one colour at a time on a fresh copy, so an equality operator that forgot a field
    // fails for that index. None of the starting colours is white, so each replacement is a real
    // change.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        AppToneColors other = a;
        QColor* fields[] = {&other.background, &other.foreground, &other.border};
        *fields[i] = argb(0xFFFFFFFF);
        EXPECT_NE(a, other);
    }
    // The set keeps one entry only if hash and equality agree that the two are the same.
    std::unordered_set<AppToneColors> set{a, same};
    EXPECT_EQ(set.size(), 1u);
    // Only the background differs: red goes from 1 to 3 and meets at 2.
    const AppToneColors half = a.lerp(AppToneColors{argb(0xFF030303), argb(0xFF040506), argb(0x80070809)}, 0.5);
    EXPECT_EQ(half.background.red(), 2);
}

TEST(SidebarTokensTest, StylesDeriveFromTypographyAndScheme) {
    const ThemeData t = buildLightTheme();
    struct Row {
        const char* why;
        TextStyle style;
        double size;
        int weight;
        QRgb colour;
    };
    // Sizes and weights are those of the typography table: section header matches overline at
    // 11/700, and helper stays at 12/400. Selecting a rail label changes its colour to the brand
    // and nothing else. The warning style takes 0xFFB32643, the base of the light error tone, not
    // the amber of the warning tone.
    const Row rows[] = {
        {"rail label selected", AppSidebarTokens::railLabelStyle(t, true), 11, 600, 0xFF8957E5},
        {"rail label unselected", AppSidebarTokens::railLabelStyle(t, false), 11, 600, 0xFF6F6685},
        {"helper", AppSidebarTokens::helperStyle(t), 12, 400, 0xFF6F6685},
        {"value", AppSidebarTokens::valueStyle(t), 12, 600, 0xFF6F6685},
        {"row title", AppSidebarTokens::rowTitleStyle(t), 13, 600, 0xFF241A35},
        {"warning", AppSidebarTokens::warningStyle(t), 12, 500, 0xFFB32643},
        {"section header", AppSidebarTokens::sectionHeaderStyle(t), 11, 700, 0xFF6F6685},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(r.style.size, r.size);
        EXPECT_EQ(r.style.weight, r.weight);
        EXPECT_EQ(r.style.colour.rgba(), r.colour);
    }
}
