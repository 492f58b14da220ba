// The settings view in the root: its routes and rail, Close, and the language switch from
// the Workspace section relabelling the rail, the header and the section in place.
#include "App/app/settings/app_settings_view.h"
#include "App/app/settings/widgets/settings_nav_item.h"
#include "App/app/shell/platform_app.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"
#include "tests/App/NativeStub.h"
#include "tests/App/app/home/RealHome.h"

#include <QAbstractButton>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

// Starts the whole app root on a stubbed native side and a store seeded so that it opens past the
// onboarding. Tests push a settings route, reach the view as the root's current page, and read its
// texts by object name. The members depend on one another in the order they are declared: the
// bridge uses the stub, the settings use the bridge and the path, and the app uses both bridge and
// settings. Being last, the app is also destroyed first. Other tests here use the view alone or
// the real window, and borrow only click().
struct Root {
    NativeStub native;
    NativeBridge bridge{native.uiMessenger()};
    std::string path;
    SettingsController settings;
    std::unique_ptr<PlatformApp> app;

    // The path is declared before the settings, so it is already set when seed() writes the file,
    // and the file exists before the store is opened.
    explicit Root(const std::string& name) : path(freshStorePath(name)), settings(bridge, storeOpener(seed(path))) {
        native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", true}}));
        native.answers["getSaveFolder"] = Answer::of(EncodableValue("/tmp/pelorin-videos"));
        auto load = settings.loadPreferences();
        // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(await(load));
        pelorin::ui::ThemeHost::instance().install();
        app = std::make_unique<PlatformApp>(bridge, settings);
        app->resize(1100, 760);
        app->show();
    }
    // Returns the path it was given, so that the writing fits into the constructor's initializer
    // list.
    static const std::string& seed(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << R"({"appLocale":"en","themeMode":"light","onboarding_seen_v1":true})";
        return path;
    }
    // Null while the current page is not the settings view. text() does not check for that, so a
    // settings route has to be open before it is called.
    AppSettingsView* view() { return qobject_cast<AppSettingsView*>(app->currentPage()); }
    QString text(const char* id) {
        auto* l = view()->findChild<pelorin::ui::StyledLabel*>(id);
        return l ? l->fullText() : QString();
    }
    // Static, so tests without a Root can use it. A null widget, or one that does not become
    // visible in time, gives false, which the caller's ASSERT reports.
    static bool click(QWidget* w) {
        if (!w || !pumpUntil([&] { return w->isVisible(); })) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        return true;
    }
};

}  // namespace

TEST(AppSettingsView, AboutRouteRailAndClose) {
    REQUIRE_DISPLAY();
    Root root("view-routes");
    bool closed = false;
    // The callback runs when the route is closed, which is how the test learns that the close
    // button worked.
    ASSERT_TRUE(root.app->pushNamed("/about", [&] { closed = true; }));
    ASSERT_TRUE(root.view());
    EXPECT_EQ(root.view()->section(), SettingsSection::about);
    EXPECT_EQ(root.text("settings_section_title"), "About");
    EXPECT_EQ(root.text("settings_section_description"), "Version information, support, and legal links.");
    EXPECT_TRUE(root.view()->findChild<QWidget*>("settings_nav_rail"));
    // Kept to compare identity: a section page built anew would have the same texts but another
    // address.
    QWidget* aboutPage = root.view()->sectionPage();
    ASSERT_TRUE(root.click(root.view()->findChild<QWidget*>("settings_nav_about")));
    EXPECT_EQ(root.view()->sectionPage(), aboutPage) << "clicking the selected entry changes nothing";
    ASSERT_TRUE(root.click(root.view()->findChild<QWidget*>("settings_nav_permissions")));
    EXPECT_EQ(root.view()->section(), SettingsSection::permissions);
    EXPECT_EQ(root.text("settings_section_title"), "Permissions");
    ASSERT_TRUE(pumpUntil([&] { return root.view()->findChild<QWidget*>("permissions-refresh") != nullptr; }));
    ASSERT_TRUE(root.click(root.view()->findChild<QAbstractButton*>("settings_close_button")));
    ASSERT_TRUE(waitComes([&] { return closed; }, "the close"));
    // With the settings gone, the page they were opened over is current again.
    EXPECT_EQ(root.app->currentPage()->objectName(), "permissions_gate");
}

TEST(AppSettingsView, CloseOnAFirstPageDoesNothing) {
    REQUIRE_DISPLAY();
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    SettingsController settings(bridge, storeOpener(freshStorePath("view-alone")));
    // Built without the app root, so there is no page below it to go back to.
    AppSettingsView view(settings, SettingsSection::diagnostics);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(Root::click(view.findChild<QAbstractButton*>("settings_close_button")));
    // Gives a close that should not happen time to take effect before the view is checked.
    pumpFor(50);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.section(), SettingsSection::diagnostics);
}

TEST(AppSettingsView, TheLanguageSwitchRelabelsTheSettingsInPlace) {
    REQUIRE_DISPLAY();
    Root root("view-language");
    ASSERT_TRUE(root.app->pushNamed("/settings"));
    auto* view = root.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(root.text("settings_section_title"), "Workspace");
    auto* language = view->findChild<pelorin::ui::PlatformDropdown*>("workspace_language_dropdown");
    ASSERT_TRUE(language);
    ASSERT_TRUE(pumpUntil([&] { return language->isVisible(); }));
    EXPECT_EQ(language->shownText(), "English");
    language->openMenu();
    ASSERT_TRUE(pumpUntil([&] { return language->menu() && language->menu()->isVisible(); }));
    // Taken by its position in the menu, so a change in the order of the languages has to be
    // followed here.
    language->menu()->actions().at(3)->trigger();  // Romanian
    // The setting changes first and the labels follow, so each gets its own wait.
    ASSERT_TRUE(pumpUntil([&] { return root.settings.app().appLocale() == AppLocaleSetting::ro; }));
    ASSERT_TRUE(pumpUntil([&] { return root.text("settings_section_title") == QString::fromUtf8("Spațiu de lucru"); }));
    // The same address proves that the texts were changed in the existing view and no new one was
    // built.
    EXPECT_EQ(root.view(), view) << "the view is kept";
    auto* workspaceNav = view->findChild<QWidget*>("settings_nav_workspace");
    EXPECT_EQ(workspaceNav->accessibleName(), QString::fromUtf8("Spațiu de lucru"));
    auto* themeCard = view->findChild<pelorin::ui::StyledLabel*>("settings_card_title");
    ASSERT_TRUE(themeCard);
    EXPECT_EQ(themeCard->fullText(), QString::fromUtf8("Tema Aplicației"));
    EXPECT_EQ(language->shownText(), QString::fromUtf8("Română"));

    // Arabic is set through the controller and not the menu, so the view has to follow a change
    // made elsewhere too. It also turns the layout from right to left.
    auto back = root.settings.app().updateLocale(AppLocaleSetting::ar);
    ASSERT_TRUE(await(back));
    ASSERT_TRUE(pumpUntil([&] { return root.text("settings_section_title") == QString::fromUtf8("مساحة العمل"); }));
    EXPECT_EQ(view->layoutDirection(), Qt::RightToLeft);
}

// Each rail entry of the real window's settings, selected (semibold), shows its whole title
// inside the rect it is drawn in, in every language: the selected weight never cuts a title
// that fits unselected, and no title reaches past the rail's visible edge.
TEST(AppSettingsView, EverySelectedRailEntryShowsItsWholeTitle) {
    REQUIRE_DISPLAY();
    struct Language {
        const char* code;
        AppLanguage language;
    };
    for (const Language& l : {Language{"en", AppLanguage::en}, Language{"ro", AppLanguage::ro}, Language{"ar", AppLanguage::ar}}) {
        SCOPED_TRACE(l.code);
        RealHome h(std::string("rail-titles-") + l.code,
                   std::string(R"({"appLocale":")") + l.code + R"(","themeMode":"light","onboarding_seen_v1":true})");
        ASSERT_TRUE(h.ready());
        h.clickShown("toolbar_settings_button");
        AppSettingsView* view = nullptr;
        // The lambda assigns the view as it looks, so the pointer is ready to use once the wait
        // succeeds.
        ASSERT_TRUE(pumpUntil([&] { return (view = h.shown<AppSettingsView>("settings_view")) != nullptr; }));
        EXPECT_EQ(view->isRightToLeft(), l.language == AppLanguage::ar);
        // The viewport is the part of the rail that can be seen; the scrolled content may be wider
        // than that.
        auto* viewport = view->findChild<QScrollArea*>("settings_nav_rail_scroll")->viewport();
        for (SettingsSection section : AppSettingsView::sections()) {
            auto* item = view->findChild<SettingsNavItem*>(QString("settings_nav_") + AppSettingsView::sectionId(section));
            ASSERT_TRUE(item);
            ASSERT_TRUE(Root::click(item));
            // The title has to be measured in the selected state, since that is when the wider
            // weight is used.
            ASSERT_TRUE(pumpUntil([&] { return item->isSelected(); }));
            SCOPED_TRACE(item->title().toStdString());
            EXPECT_EQ(item->title(),
                      AppLocalizations::of(l.language).text(std::string("settings.section.") + AppSettingsView::sectionId(section)));
            // The drawn text is compared with the full title, so a shortened one shows up even if
            // its box is wide enough.
            EXPECT_EQ(item->shownTitle(), item->title()) << "no ellipsis";
            QFont semibold = item->font();
            semibold.setPixelSize(13);
            semibold.setWeight(QFont::DemiBold);
            const QRectF box = item->titleRect();
            // Lays the title out in the item's own box with the item's own flags, so the needed
            // size follows the same alignment and wrapping rules.
            const QRectF needed = QFontMetricsF(semibold).boundingRect(box, item->titleFlags(), item->title());
            // Half a pixel is allowed for rounding in the font measures: a box 120 wide accepts a
            // title of up to 120.5.
            EXPECT_LE(needed.width(), box.width() + 0.5);
            EXPECT_LE(needed.height(), box.height());
            EXPECT_TRUE(QRectF(item->rect()).contains(box));
            // The box is in the item's coordinates and has to be moved into the viewport's. With
            // the item at x 8, a box starting at 30 starts at 38 there, and its right edge must
            // not pass the viewport's width.
            const QRectF inViewport = box.translated(item->mapTo(viewport, QPoint(0, 0)));
            EXPECT_TRUE(QRectF(viewport->rect()).contains(inViewport))
                << "the title lies inside the rail: " << inViewport.left() << " to " << inViewport.right() << " of " << viewport->width();
            // One section is enough for the pictures, so each language saves them once and not for
            // every entry.
            if (section == SettingsSection::shortcuts) h.saveShotsInBothThemes(std::string("settings-rail-") + l.code);
        }
    }
}
