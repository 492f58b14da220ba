// The home screen's notice and its lifetimes, driven by a hand-moved clock.
#include "App/app/home/home_ui_state.h"
#include "FakeUiClock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelorin::app;
using pelorin::test::FakeUiClock;

namespace {

// Builds a notice without an error code. It has an action only when a label is given, and that
// action's callback does nothing until a test replaces it.
HomeUiNotice notice(HomeUiNoticeTone tone, QString text = "Saved", std::optional<QString> actionLabel = std::nullopt) {
    HomeUiNotice n{text, std::nullopt, tone, std::nullopt};
    if (actionLabel) n.action = HomeUiNoticeAction{*actionLabel, [] {}};
    return n;
}

// The order matters: the state borrows the clock and the spy watches the state. The spy counts
// every change from the fixture's start.
struct Fixture {
    FakeUiClock clock;
    HomeUiState state{clock};
    QSignalSpy spy{&state, &ChangeNotifier::changed};
};

struct LifetimeCase {
    const char* why;
    HomeUiNotice notice;
    double clearsAfterS;  // 0: stays
};

// Each timed case is checked just before and at its limit: an info notice still shows at 3.999 s
// and is gone at 4 s. An action sets the lifetime to 6 s for both info and success.
TEST(HomeUiState, NoticesClearThemselvesByTone) {
    const LifetimeCase cases[] = {
        {"info", notice(HomeUiNoticeTone::info), 4},
        {"success", notice(HomeUiNoticeTone::success), 5},
        {"info with action", notice(HomeUiNoticeTone::info, "x", "Open"), 6},
        {"success with action", notice(HomeUiNoticeTone::success, "x", "Open"), 6},
        {"warning stays", notice(HomeUiNoticeTone::warning), 0},
        {"error stays", notice(HomeUiNoticeTone::error), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh fixture per case starts the signal count and the generation anew and leaves no
        // timer from the case before.
        Fixture f;
        f.state.setNotice(c.notice);
        EXPECT_EQ(f.spy.count(), 1);
        if (c.clearsAfterS == 0) {
            f.clock.advanceSeconds(60);
            EXPECT_TRUE(f.state.notice());
            // The notice outliving 60 s would not rule out a longer timer; an empty timer list
            // does.
            EXPECT_EQ(f.clock.pendingTimers(), 0);
            continue;
        }
        f.clock.advanceSeconds(c.clearsAfterS - 0.001);
        EXPECT_TRUE(f.state.notice());
        f.clock.advanceSeconds(0.001);
        EXPECT_FALSE(f.state.notice());
        // One signal for the post and one for the timer's clear.
        EXPECT_EQ(f.spy.count(), 2);
        EXPECT_EQ(f.state.noticeGeneration(), 1) << "the timer does not count as a replacement";
    }
}

// With an action the info lasts 6 s. The repeat comes at 3 s, and the notice still ends at 6 s; a
// restarted timer would have kept it until 9 s.
TEST(HomeUiState, SameNoticeAgainKeepsTheFirstTimer) {
    Fixture f;
    int firstPressed = 0;
    auto first = notice(HomeUiNoticeTone::info, "Copied", "Undo");
    first.action->onPressed = [&] { ++firstPressed; };
    f.state.setNotice(first);
    f.clock.advanceSeconds(3);
    // Sameness goes by what the user sees, so a new callback alone does not make a new notice and
    // is dropped with the repeat.
    auto again = notice(HomeUiNoticeTone::info, "Copied", "Undo");  // other callback, same label
    f.state.setNotice(again);
    EXPECT_EQ(f.spy.count(), 1);
    f.state.notice()->action->onPressed();
    EXPECT_EQ(firstPressed, 1) << "the second notice was ignored";
    f.clock.advanceSeconds(3);
    EXPECT_FALSE(f.state.notice()) << "cleared 6 s after the first post";
}

TEST(HomeUiState, ReplacedNoticesFollowTheLatestTone) {
    {
        SCOPED_TRACE("success replaced by a warning: the old timer clears nothing");
        Fixture f;
        f.state.setNotice(notice(HomeUiNoticeTone::success));
        f.clock.advanceSeconds(2);
        f.state.setNotice(notice(HomeUiNoticeTone::warning, "Camera unplugged"));
        // This reaches 12 s, well past the 5 s at which the success notice would have cleared.
        f.clock.advanceSeconds(10);
        ASSERT_TRUE(f.state.notice());
        EXPECT_EQ(f.state.notice()->tone, HomeUiNoticeTone::warning);
    }
    {
        SCOPED_TRACE("warning replaced by info: the info clears after 4 s");
        Fixture f;
        f.state.setNotice(notice(HomeUiNoticeTone::warning));
        // Time spent under the warning does not count: the info's 4 s start when it is posted.
        f.clock.advanceSeconds(20);
        f.state.setNotice(notice(HomeUiNoticeTone::info, "Ready"));
        f.clock.advanceSeconds(4);
        EXPECT_FALSE(f.state.notice());
    }
    {
        SCOPED_TRACE("a transient notice replaced by another transient one restarts the lifetime");
        Fixture f;
        f.state.setNotice(notice(HomeUiNoticeTone::info, "One"));
        f.clock.advanceSeconds(3);
        f.state.setNotice(notice(HomeUiNoticeTone::info, "Two"));
        // Now at 6 s: the timer of "One" would have fired at 4 s, while "Two", posted at 3 s,
        // lasts until 7 s. The last step below reaches that moment.
        f.clock.advanceSeconds(3);
        ASSERT_TRUE(f.state.notice());
        EXPECT_EQ(f.state.notice()->message, "Two");
        f.clock.advanceSeconds(1);
        EXPECT_FALSE(f.state.notice());
    }
}

TEST(HomeUiState, ClearingAndErrors) {
    Fixture f;
    f.state.clearNotice();
    EXPECT_EQ(f.spy.count(), 0) << "clearing nothing notifies nobody";

    // An error is kept as its code alone, with the error tone and no message, so whoever shows it
    // has to find the words.
    f.state.setError("NO_AREA_SELECTED");
    ASSERT_TRUE(f.state.notice());
    EXPECT_EQ(f.state.notice()->errorCode, "NO_AREA_SELECTED");
    EXPECT_FALSE(f.state.notice()->message);
    EXPECT_EQ(f.state.notice()->tone, HomeUiNoticeTone::error);
    // Neither this call nor the passing of time may remove an error; only clearNotice() below
    // does.
    f.state.clearTransientNotice();
    f.clock.advanceSeconds(60);
    EXPECT_TRUE(f.state.notice()) << "an error is not transient";

    f.state.clearNotice();
    f.state.setNotice(notice(HomeUiNoticeTone::success));
    // Success is a transient tone, so it goes at once, without the clock reaching its 5 s.
    f.state.clearTransientNotice();
    EXPECT_FALSE(f.state.notice());
    // Only two notices were posted, yet the number is 4: clearing by hand counts as well, unlike a
    // clear by the timer.
    EXPECT_EQ(f.state.noticeGeneration(), 4);
}

TEST(HomeUiState, PlainFieldsNotifyOnlyOnChange) {
    Fixture f;
    // These three values are the ones a new state already has, so setting them sends no signal. A
    // changed default would break the count of 0.
    f.state.setTargetMode(pelorin::app::DisplayTargetMode::explicitId);
    f.state.setSettingsOpen(false);
    f.state.setIndicatorPinned(false);
    EXPECT_EQ(f.spy.count(), 0);
    f.state.setTargetMode(pelorin::app::DisplayTargetMode::areaRecording);
    f.state.setIndicatorPinned(true);
    f.state.setSettingsOpen(true);
    EXPECT_EQ(f.spy.count(), 3);
    // Hydration goes one way and is announced once: the three changes above plus the first call
    // make 4, and the second call adds nothing.
    f.state.markHydrated();
    f.state.markHydrated();
    EXPECT_EQ(f.spy.count(), 4);
    EXPECT_TRUE(f.state.hydrated());
}

TEST(HomeUiState, DisposeCancelsThePendingClear) {
    // The clock is declared first and outlives the state, so a timer left pending could still fire
    // into a disposed object.
    FakeUiClock clock;
    HomeUiState state(clock);
    state.setNotice(notice(HomeUiNoticeTone::info));
    state.dispose();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

}  // namespace

// A notice's texts are looked up in the language it is shown in: its first words, its own
// message and each note, set apart by one space.
TEST(HomeUiState, NoticeTextsAreLookedUpInTheLanguageShown) {
    struct Case {
        const char* why;
        HomeUiNotice notice;
        const char* en;
        const char* ro;
    };
    // The id gives the first words, the message is text used as it stands, and each note is an id
    // with optional values to fill in.
    auto with = [](std::optional<std::string> id, std::optional<QString> message, std::vector<HomeUiNoticeText> notes) {
        HomeUiNotice n{message, std::nullopt, HomeUiNoticeTone::warning, std::nullopt, std::move(id)};
        n.notes = std::move(notes);
        return n;
    };
    // The cases cover the joins: a message with its own leading space, a note standing alone, and
    // first words that end in a space. None may give a doubled or a stray space.
    const Case cases[] = {
        {"first words, a path and a note", with("notice.exportSuccessful", QString(" /v/a.mp4"), {{"notice.exportNotSynced"}}),
         "Export successful: /v/a.mp4 The exported file may not be safe on the disk yet (the disk did not confirm it "
         "was written), so the recording was kept.",
         "Export reușit: /v/a.mp4 Este posibil ca fișierul exportat să nu fie încă în siguranță pe disc (discul nu a "
         "confirmat că a fost scris), așa că înregistrarea a fost păstrată."},
        {"a note with values", with(std::nullopt, std::nullopt, {{"notice.recordingsRecovered", {"/v/b.mov"}}}),
         "A recording that was not saved last time was recovered and saved: /v/b.mov",
         "O înregistrare care nu a fost salvată data trecută a fost recuperată și salvată: /v/b.mov"},
        {"first words ending in a space", with("notice.exportError", std::nullopt, {{"common.unknownError"}}),
         "An error occurred during export: Unknown error", "A apărut o eroare în timpul exportului: Eroare necunoscută"},
    };
    // The same notice object is read in both languages, which works only because it holds ids and
    // not finished words.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.notice.messageIn(AppLocalizations::of(AppLanguage::en)), QString::fromUtf8(c.en));
        EXPECT_EQ(c.notice.messageIn(AppLocalizations::of(AppLanguage::ro)), QString::fromUtf8(c.ro));
    }
    // The copy differs in its notes alone. If the comparison left them out, a notice with a new
    // note could be taken for a repeat and ignored.
    HomeUiNotice other = cases[0].notice;
    other.notes = {{"notice.openFolderFailed"}};
    EXPECT_FALSE(other.sameAs(cases[0].notice)) << "another note is another notice";
}
