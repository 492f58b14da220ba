// The root tree under Xvfb: the gate in front of the home page, language and theme switches
// that relabel and restyle the same widgets, the named routes, the error view.
#include "App/app/shell/app_error_view.h"
#include "App/app/shell/platform_app.h"
#include "App/app/home/home_page.h"
#include "App/app/permissions/screens/permissions_gate.h"
#include "App/app/settings/app_settings_view.h"
#include "App/ui/theme/theme_host.h"
#include "tests/App/NativeStub.h"

#include <QLabel>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

// A whole app root over the native stub. The order of the members matters: each is built from
// those above it, and destruction runs in reverse, so the app goes before the settings and the
// bridge it was given.
struct Root {
    NativeStub native;
    NativeBridge bridge{native.uiMessenger()};
    SettingsController settings;
    std::unique_ptr<PlatformApp> app;

    // The seeding runs while the opener for the settings is being made, so the preferences file is
    // on disk before anything can read it.
    explicit Root(const std::string& name, const std::string& prefs = R"({"appLocale":"en","themeMode":"light","onboarding_seen_v1":true})")
        : settings(bridge, storeOpener(seed(name, prefs))) {
        native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", true}}));
        auto load = settings.loadPreferences();
        // The preferences are loaded before the app is built, so its first frame already has the
        // seeded language and theme.
        EXPECT_TRUE(await(load));
        pelorin::ui::ThemeHost::instance().install();
        app = std::make_unique<PlatformApp>(bridge, settings);
        app->resize(900, 600);
        app->show();
    }
    static std::string seed(const std::string& name, const std::string& prefs) {
        std::string path = freshStorePath(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is
        // written out before the path is returned.
        std::ofstream(path) << prefs;
        return path;
    }
    // Null while no home page exists, so the tests check the pointer before they use it.
    QLabel* title() { return app->findChild<QLabel*>("home_title"); }
    // The average colour of the root's background, away from the title.
    QColor corner() {
        QImage img = app->grab().toImage();
        // One pixel is read, 10 from the left and 10 up from the bottom: (10, 590) in a grab of
        // 900 by 600.
        return img.pixelColor(10, img.height() - 10);
    }
};

}  // namespace

TEST(PlatformApp, GateShowsTheHomePageAfterThePermissionRefresh) {
    REQUIRE_DISPLAY();
    Root root("gate");
    auto* gate = root.app->findChild<PermissionsGate*>("permissions_gate");
    ASSERT_TRUE(gate);
    // The gate becomes ready through its permission refresh; the stub's answer then shows in the
    // snapshot.
    ASSERT_TRUE(pumpUntil([&] { return gate->ready(); }));
    EXPECT_TRUE(gate->controller().snapshot().screenRecording);
    ASSERT_TRUE(root.title());
    ASSERT_TRUE(pumpUntil([&] { return root.title()->isVisible(); }));
    EXPECT_EQ(root.title()->text(), QString::fromUtf8("Pelorin — Screen Recorder"));
    ASSERT_TRUE(pumpUntil([&] { return root.native.count("cacheLocalizedStrings") == 1; }));
}

TEST(PlatformApp, ArabicRelabelsTheSameHomePageRightToLeft) {
    REQUIRE_DISPLAY();
    Root root("arabic");
    ASSERT_TRUE(pumpUntil([&] { return root.title() && root.title()->isVisible(); }));
    // The first push of strings is waited out before the switch, so that the entry at index 1
    // below is the Arabic one.
    ASSERT_TRUE(pumpUntil([&] { return root.native.count("cacheLocalizedStrings") == 1; }));
    // The address is kept to compare after the switch: a rebuilt page would be another object.
    auto* home = root.app->findChild<HomePage*>("home_page");
    auto t = root.settings.app().updateLocale(AppLocaleSetting::ar);
    ASSERT_TRUE(await(t));
    ASSERT_TRUE(pumpUntil([&] { return root.title()->text() == QString::fromUtf8("Pelorin — مسجل الشاشة"); }));
    EXPECT_EQ(root.app->findChild<HomePage*>("home_page"), home) << "the home page is kept";
    EXPECT_EQ(home->layoutDirection(), Qt::RightToLeft);
    ASSERT_TRUE(pumpUntil([&] { return root.native.count("cacheLocalizedStrings") == 2; }));
    auto pushed = root.native.callsOf("cacheLocalizedStrings")[1].arguments;
    EXPECT_EQ(*pushed.find("menu.startRecording")->asString(), "بدء التسجيل");

    auto back = root.settings.app().updateLocale(AppLocaleSetting::en);
    ASSERT_TRUE(await(back));
    ASSERT_TRUE(pumpUntil([&] { return root.title()->text() == QString::fromUtf8("Pelorin — Screen Recorder"); }));
    EXPECT_EQ(home->layoutDirection(), Qt::LeftToRight);
}

namespace {

// Notes each paint of the home title: its text and the direction it was laid out in.
struct TitlePaints : QObject {
    std::vector<std::pair<QString, Qt::LayoutDirection>> seen;
    // The filter runs before the label handles its paint event, so it notes the state about to be
    // drawn. Returning false lets the event go on to the label.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("home_title")) {
            auto* label = static_cast<QLabel*>(o);
            seen.emplace_back(label->text(), label->layoutDirection());
        }
        return false;
    }
};

}  // namespace

// The views relabel one turn of the event loop after the direction changes; the window is
// held meanwhile, so no frame shows the new direction with the old words, and it is painted
// once both are done.
TEST(PlatformApp, ALanguageSwitchPaintsOnlyTheRelabelledWindow) {
    REQUIRE_DISPLAY();
    Root root("relabel-paint");
    ASSERT_TRUE(pumpUntil([&] { return root.title() && root.title()->isVisible(); }));
    const QString english = QString::fromUtf8("Pelorin — Screen Recorder"), arabic = QString::fromUtf8("Pelorin — مسجل الشاشة");
    // The order is Arabic, then English: the window starts in English, so each step is a real
    // change of both words and direction.
    for (const auto& [setting, words, direction] :
         {std::tuple{AppLocaleSetting::ar, arabic, Qt::RightToLeft}, std::tuple{AppLocaleSetting::en, english, Qt::LeftToRight}}) {
        // A new list for each step keeps the frames of the previous language out of the check.
        TitlePaints paints;
        qApp->installEventFilter(&paints);
        ASSERT_TRUE(await(root.settings.app().updateLocale(setting)));
        const bool painted = pumpUntil([&] {
            return !paints.seen.empty() && paints.seen.back().first == words && paints.seen.back().second == direction;
        });
        // Recording stops before the list is walked and before the filter object goes out of
        // scope.
        qApp->removeEventFilter(&paints);
        EXPECT_TRUE(painted) << "the relabelled title was never painted";
        // Both sides are true for a new frame and both false for an old one. Right-to-left with
        // the English title during the switch to Arabic gives true against false and fails.
        for (const auto& [text, laidOut] : paints.seen)
            EXPECT_EQ(laidOut == direction, text == words) << "a frame mixes the direction and the words: " << text.toStdString();
    }
}

TEST(PlatformApp, DarkThemeRestylesThePixels) {
    REQUIRE_DISPLAY();
    Root root("theme");
    ASSERT_TRUE(pumpUntil([&] { return root.title() && root.title()->isVisible(); }));
    // Lets the first frames settle, since this colour is the reference for both comparisons below.
    pumpFor(300);
    QColor light = root.corner();
    auto t = root.settings.app().updateThemeMode(ThemeMode::dark);
    ASSERT_TRUE(await(t));
    // Both conditions are needed: before the animation starts nothing is animating either, and the
    // brightness alone may change before the colours have arrived.
    ASSERT_TRUE(pumpUntil([&] { return !pelorin::ui::ThemeHost::instance().isAnimating() &&
                                       pelorin::ui::ThemeHost::instance().brightness() == pelorin::ui::Brightness::dark; }));
    pumpFor(50);
    QColor dark = root.corner();
    // The lightness runs from 0 to 255 and has to drop by more than 60: from 240, for example, to
    // 179 or less.
    EXPECT_LT(dark.lightness() + 60, light.lightness()) << "light " << light.name().toStdString() << " dark "
                                                        << dark.name().toStdString();
    auto back = root.settings.app().updateThemeMode(ThemeMode::light);
    ASSERT_TRUE(await(back));
    ASSERT_TRUE(pumpUntil([&] { return !pelorin::ui::ThemeHost::instance().isAnimating(); }));
    pumpFor(50);
    // The way back must give exactly the first colour, so a leftover of the dark theme or of the
    // animation would show.
    EXPECT_EQ(root.corner(), light);
}

TEST(PlatformApp, NamedRoutesOpenTheSettingsViewOnTheirSection) {
    REQUIRE_DISPLAY();
    Root root("routes");
    struct Case {
        const char* why;
        const char* route;
        SettingsSection section;
    };
    const Case cases[] = {{"settings", "/settings", SettingsSection::workspace}, {"about", "/about", SettingsSection::about}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        bool closed = false;
        // The callback writes to a local of this turn of the loop, so the close has to be waited
        // for before the turn ends.
        ASSERT_TRUE(root.app->pushNamed(c.route, [&] { closed = true; }));
        // The new page is current as soon as the push returns. The cast gives null if the route
        // opened another kind of page.
        auto* view = qobject_cast<AppSettingsView*>(root.app->currentPage());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->section(), c.section);
        auto* close = view->findChild<QAbstractButton*>("settings_close_button");
        ASSERT_TRUE(pumpUntil([&] { return close->isVisible(); }));
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_TRUE(waitComes([&] { return closed; }, "the close"));
        // Closing uncovers the gate again, so the next route starts from the same page.
        EXPECT_TRUE(root.app->currentPage()->objectName() == "permissions_gate");
    }
    // An unknown route is answered with false and leaves the current page as it was.
    EXPECT_FALSE(root.app->pushNamed("/nowhere"));
    root.app->pop();  // nothing to pop: the home route stays
    EXPECT_EQ(root.app->currentPage()->objectName(), "permissions_gate");
}

// The locale is passed in directly, without settings or bridge. Only the language part decides:
// "ar_EG" gives the Arabic text from right to left, while "de_DE" has no text of its own and falls
// back to English.
TEST(AppErrorView, FollowsTheSystemLanguageNotTheSetting) {
    struct Case {
        const char* why;
        const char* locale;
        const char* text;
        Qt::LayoutDirection direction;
    };
    const Case cases[] = {
        {"Arabic system", "ar_EG", "حدث خطأ في العرض.\nتحقق من السجلات لمزيد من التفاصيل.", Qt::RightToLeft},
        {"Romanian system", "ro_RO", "A apărut o eroare de randare.\nVerificați logurile pentru detalii.", Qt::LeftToRight},
        {"other language shows English", "de_DE", "A rendering error occurred.\nCheck logs for details.", Qt::LeftToRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The view is built without a parent, so the test owns it and has to delete it.
        std::unique_ptr<QWidget> view(AppErrorViewBuilder::build(nullptr, QLocale(c.locale)));
        EXPECT_EQ(view->layoutDirection(), c.direction);
        EXPECT_EQ(view->findChild<QLabel*>("app_error_text")->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(view->palette().color(QPalette::Window), QColor::fromRgba(0xFF202020));
    }
}

// The child is asked first and so makes the Thing; the second request goes to the providers
// directly and must return the same object, with the count still at 1.
TEST(AppProviders, EachControllerIsMadeOnceAndFoundFromBelow) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    SettingsController settings(bridge, storeOpener(freshStorePath("providers")));
    QWidget root;
    auto* providers = new AppProviders(bridge, settings, &root);
    // Only the root carries this property, yet the lookup that starts from the child arrives at
    // the same providers.
    root.setProperty("pelorinProviders", QVariant::fromValue<QObject*>(providers));
    // Declared after its parent, so it is destroyed first and takes itself off the root, which
    // would otherwise delete an object on the stack.
    QWidget child(&root);
    struct Thing {
        int n = 7;
    };
    auto make = [] { return std::make_unique<Thing>(); };
    Thing& a = AppProviders::of(&child)->provide<Thing>(make);
    Thing& b = providers->provide<Thing>(make);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(providers->createdCount<Thing>(), 1);
    EXPECT_EQ(&AppProviders::of(&child)->settings(), &settings);
}
