// The desktop's light or dark preference for "System Default": the portal's value, the GTK
// settings and KDE's colour scheme, read from a config folder as the desktop writes them.
#include "App/ui/theme/desktop_colour_scheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using pelorin::ui::DesktopColourScheme;

namespace {

// Missing folders are created first, which the GTK file in its subfolder needs. The file closes
// when the function returns, so the text is on disk before anyone reads it. A failed ASSERT leaves
// this helper but not the calling test.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

// Each source answers dark, light or nothing, and nothing has to stay distinct from light so that
// the next source can be asked.
TEST(DesktopColourScheme, ReadsWhatEachDesktopPublishes) {
    EXPECT_EQ(DesktopColourScheme::fromPortalValue(1), true);
    EXPECT_EQ(DesktopColourScheme::fromPortalValue(2), false);
    EXPECT_EQ(DesktopColourScheme::fromPortalValue(0), std::nullopt) << "no preference";

    struct Case {
        const char* why;
        const char* gtk;
        std::optional<bool> dark;
    };
    // Either key can decide: a theme name ending in -dark is enough, and the preference may be a
    // number or a word with spaces around the equals sign. An explicit 0 counts as light, while
    // the same key in another section counts as no answer.
    const Case gtk[] = {
        {"prefers dark", "[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
        {"prefers dark as a word", "[Settings]\ngtk-application-prefer-dark-theme = true\n", true},
        {"a dark theme", "[Settings]\ngtk-theme-name=Adwaita-dark\n", true},
        {"a light theme", "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=0\n", false},
        {"only prefer-dark off", "[Settings]\ngtk-application-prefer-dark-theme=0\n", false},
        {"another section", "[Other]\ngtk-application-prefer-dark-theme=1\n", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : gtk) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DesktopColourScheme::fromGtkSettings(QString::fromUtf8(c.gtk)), c.dark);
    }
    // The scheme's name decides, and only under [General]; the same line in another section gives
    // nothing.
    EXPECT_EQ(DesktopColourScheme::fromKdeGlobals("[General]\nColorScheme=BreezeDark\n"), true);
    EXPECT_EQ(DesktopColourScheme::fromKdeGlobals("[General]\nColorScheme=BreezeLight\n"), false);
    EXPECT_EQ(DesktopColourScheme::fromKdeGlobals("[KDE]\nColorScheme=BreezeDark\n"), std::nullopt);
}

// The config folder is filled step by step, and each check builds a new object that sees the files
// present by then.
TEST(DesktopColourScheme, GtkBeforeKdeAndLightWhenNothingIsPublished) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    EXPECT_EQ(DesktopColourScheme(config.path(), false).prefersDark(), std::nullopt);

    write(config.filePath("kdeglobals"), "[General]\nColorScheme=BreezeDark\n");
    EXPECT_EQ(DesktopColourScheme(config.path(), false).prefersDark(), true);

    // The KDE file still says dark and this one says light, so the answer false can only come from
    // the GTK settings.
    write(config.filePath("gtk-3.0/settings.ini"), "[Settings]\ngtk-theme-name=Adwaita\n");
    EXPECT_EQ(DesktopColourScheme(config.path(), false).prefersDark(), false) << "the GTK setting comes first";
}
