// The about page: the build facts behind five taps, the copied metadata, the link captions
// and widths, links opened through the URL opener, and links it cannot open; update checks
// that cannot start or fail later.
#include "App/app/config/build_config.h"
#include "BuildInfo.h"
#include "App/app/settings/sections/about_settings_section.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/settings/ScreenFixture.h"
#include "support/StandInProgram.h"

#include <QClipboard>
#include <QUrl>
#include <QGuiApplication>

#include <regex>

using namespace pelorin::app;
using namespace pelorin::test;

namespace {
// A browser or mail program that notes each link it is handed.
constexpr const char* kNotesLinks = "echo \"$1\" >> \"$RUNS\"";
}  // namespace

TEST(AboutSettingsSection, FiveTapsShowTheBuildFactsAndCopyPutsThreeLinesOnTheClipboard) {
    REQUIRE_DISPLAY();
    ScreenFixture host("about-taps");
    // Adding the page to the window's layout makes the window its parent. The fixture's window
    // deletes it, so the plain new needs no matching delete.
    host.show(new AboutSettingsSection(host.bridge));
    auto* about = host.find<AboutSection>("about_section");
    auto* header = host.find("about_header");
    auto* version = host.find<pelorin::ui::StyledLabel>("about_version");
    // The version every recording's metadata carries, from the one place the build sets it.
    const QString shown = QStringLiteral("Version 1.0.0 (build 275)");
    ASSERT_TRUE(pumpUntil([&] { return version->fullText() == shown; })) << version->fullText().toStdString();
    // Four taps must change nothing, neither the card nor the notice. Only the fifth crosses the
    // limit, which is why it is clicked on its own below.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(host.click(header));
    EXPECT_FALSE(about->developerCardShown());
    EXPECT_FALSE(about->noticeMessage());
    ASSERT_TRUE(host.click(header));
    EXPECT_TRUE(about->developerCardShown());
    EXPECT_EQ(*about->noticeMessage(), "Developer mode enabled");
    // The state flips with the tap, but the widget may become visible a little later, so its
    // visibility is waited for and not checked at once.
    ASSERT_TRUE(pumpUntil([&] { return host.find("about_developer_card")->isVisible(); }));
    EXPECT_EQ(host.find<pelorin::ui::StyledLabel>("about_meta_commit")->fullText(),
              QString::fromStdString(BuildConfig::commit()));
    EXPECT_EQ(host.find<pelorin::ui::StyledLabel>("about_meta_buildMetadata")->fullText(),
              QStringLiteral("1.0.0+275"));
    // The release name joins the version, the build number and seven hexadecimal digits. The
    // digits change with each build, so a pattern is matched instead of a fixed text.
    EXPECT_TRUE(std::regex_match(BuildConfig::crashReportRelease(), std::regex(R"(pelorin@1\.0\.0\+275\+[0-9a-f]{7})")))
        << BuildConfig::crashReportRelease();
    pumpFor(350);
    ASSERT_TRUE(host.clickId("about_copy_metadata"));
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, QString::fromStdString("Commit: " + BuildConfig::commit() + "\nBranch: " + BuildConfig::branch() +
                                             "\nBuild: " + pelorin::build::kBuildNumber));
    // Two line breaks for three lines means that no break follows the last one.
    EXPECT_EQ(copied.count('\n'), 2);
    EXPECT_EQ(*about->noticeMessage(), "Copied to clipboard");
    // The count starts again after it has switched the card on, so it takes five more taps to
    // switch it off. The click on the copy button in between does not disturb this.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(host.click(header));
    EXPECT_FALSE(about->developerCardShown());
    EXPECT_EQ(*about->noticeMessage(), "Developer mode disabled");
    ASSERT_TRUE(pumpUntil([&] { return !host.find("about_developer_card")->isVisible(); }));
}

TEST(AboutSettingsSection, LinkCaptionsAndWidths) {
    struct Caption {
        const char* why;
        const char* url;
        const char* caption;
    };
    // A lone slash after the host is dropped, while a longer path is kept. A mail link loses its
    // scheme, and a text without a host is shown unchanged.
    const Caption captions[] = {
        {"root page shows the host alone", "https://pelorin.app/", "pelorin.app"},
        {"deeper page shows host and path", "https://pelorin.app/privacy", "pelorin.app/privacy"},
        {"mail link shows the address", "mailto:support@pelorin.app", "support@pelorin.app"},
        {"no host: as written", "pelorin", "pelorin"},
    };
    for (const auto& c : captions) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(AboutSettingsSection::linkCaption(c.url), c.caption);
    }
    EXPECT_EQ(AboutSettingsSection::linkCardWidth(560), 560);
    // At 560 a card takes the full width. At 600 two fit side by side: 2 * 294 = 588, which leaves
    // 12 for the gap between them.
    EXPECT_EQ(AboutSettingsSection::linkCardWidth(600), 294);
}

TEST(AboutSettingsSection, LinksOpenThroughTheUrlOpenerAndUnopenableOnesAreIgnored) {
    REQUIRE_DISPLAY();
    // The opener has to be in place before the first click. Its script appends the link it is
    // given to a file, and runs() returns one entry for each link noted.
    StandInProgram opener("xdg-open", kNotesLinks);
    ScreenFixture host("about-links");
    host.show(new AboutSettingsSection(host.bridge));
    ASSERT_TRUE(host.clickId("about_link_visitWebsite"));
    // Waiting for the first run before the next click fixes the order of the entries, which the
    // checks below read by index.
    ASSERT_TRUE(pumpUntil([&] { return opener.runs().size() == 1; }));
    ASSERT_TRUE(host.clickId("about_link_contactSupport"));
    ASSERT_TRUE(pumpUntil([&] { return opener.runs().size() == 2; }));
    EXPECT_EQ(opener.runs()[0], BuildConfig::websiteUrl());
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(opener.runs()[1].rfind("mailto:", 0), 0u);
    // These go straight to launchUrl, without a button: a local file, a script, a text that is no
    // link and a mail link with no address.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "not a link", "mailto:"}) {
        SCOPED_TRACE(link);
        AboutSettingsSection::launchUrl(link);
    }
    // That nothing is launched cannot be waited for. The pause gives a wrong launch time to be
    // noted before the count is checked.
    pumpFor(300);
    EXPECT_EQ(opener.runs().size(), 2u);
    ASSERT_TRUE(host.clickId("about_check_updates"));
    EXPECT_TRUE(pumpUntil([&] { return host.native.count("checkForUpdates") == 1; }));
}

TEST(AboutSettingsSection, ALinkNothingCouldOpenSaysSo) {
    REQUIRE_DISPLAY();
    // The script notes the link before it exits with an error, so a failed launch still counts as
    // a run. The single run expected at the end shows that the page does not try again.
    StandInProgram opener("xdg-open", std::string(kNotesLinks) + "\nexit 3");  // no handler for links
    ScreenFixture host("about-links-unopened");
    host.show(new AboutSettingsSection(host.bridge));
    ASSERT_TRUE(host.clickId("about_link_visitWebsite"));
    pelorin::ui::StyledLabel* text = nullptr;
    // The message label may not exist until the failure is known, so it is looked up anew in each
    // round and tested for null before its visibility.
    ASSERT_TRUE(pumpUntil([&] { return (text = host.window->findChild<pelorin::ui::StyledLabel*>("app_message_text")) && text->isVisible(); }));
    EXPECT_EQ(text->fullText(), "The link could not be opened.");
    EXPECT_EQ(opener.runs().size(), 1u);
}

TEST(AboutSettingsSection, AnUpdateCheckThatCannotStartSaysSo) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        Answer answer;
        // An empty notice means that the page must stay quiet. A false answer and a failed call
        // lead to the same words, so the user is not told which of them happened.
        std::optional<QString> notice;
    };
    const Case cases[] = {
        {"started", Answer::of(EncodableValue(true)), std::nullopt},
        {"no feed configured", Answer::of(EncodableValue(false)), "Could not check for updates."},
        {"the call failed", Answer::fail("UPDATER_ERROR"), "Could not check for updates."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each row gets a window and a stub of its own, so a notice or a call count from the row
        // before cannot satisfy this one.
        ScreenFixture host(std::string("about-updates-") + c.why);
        host.native.answers["checkForUpdates"] = c.answer;
        auto* section = host.show(new AboutSettingsSection(host.bridge));
        ASSERT_TRUE(host.clickId("about_check_updates"));
        // Waiting for the call first separates the two failures: a button that does nothing stops
        // here, and a missing notice is reported below.
        ASSERT_TRUE(pumpUntil([&] { return host.native.count("checkForUpdates") == 1; }));
        if (c.notice) {
            EXPECT_TRUE(pumpUntil([&] { return section->aboutSection()->noticeMessage() == c.notice; }, kMinuteMs))
                << "the notice did not come";
        } else {
            pumpFor(50);  // a notice that should not come would come with the answer
        }
        EXPECT_EQ(section->aboutSection()->noticeMessage(), c.notice);
    }
}

TEST(AboutSettingsSection, AnUpdateCheckThatFailsLaterSaysSo) {
    REQUIRE_DISPLAY();
    // The real native checker, on a feed where nothing listens: the check starts, then fails.
    auto& defaults = pelorin::foundation::UserDefaults::standard();
    // These defaults are shared by the whole process. The key is set before the home and its
    // checker are built, so the feed is there when the check begins.
    defaults.set("UpdateFeedURL", "https://127.0.0.1:1/appcast.xml");
    // The destructor removes the key however the test ends, including the early return of a failed
    // ASSERT. Otherwise later tests in the same process would find this feed.
    struct FeedBack {
        pelorin::foundation::UserDefaults& defaults;
        ~FeedBack() { defaults.removeObject("UpdateFeedURL"); }
    } feedBack{defaults};
    {
        // The inner block ends the home before the key is removed. Inside it the page is declared
        // after the home whose bridge it uses, so the page goes first.
        RealHome home("about-update-fails");
        ASSERT_TRUE(home.ready());
        AboutSettingsSection section(*home.bridge);
        section.resize(720, 640);
        section.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
        auto* button = section.findChild<QWidget*>(QStringLiteral("about_check_updates"));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // The wait is for any notice, and the words are compared afterwards. A wrong text is then
        // reported as such and does not look like a notice that never came.
        EXPECT_TRUE(pumpUntil([&] { return section.aboutSection()->noticeMessage().has_value(); }, RealHome::kStateCapMs))
            << "the notice did not come";
        EXPECT_EQ(section.aboutSection()->noticeMessage(), QString("Could not check for updates."));
    }
}
