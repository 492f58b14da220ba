// The in-window dialog: its actions and their order, closing from outside, results and
// builders, action widths, and the macOS-styled shell's width and scrolling.
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/app_button.h"
#include "support/EventLoop.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace pelorin::ui;
using pelorin::ui::test::KitTest;

namespace {

// Adds shortcuts for reaching the open dialog by object name. dialog and barrier look up the same
// name because the dialog widget is itself the barrier that surrounds the card. clickOutside
// presses near its top left corner, so it counts as outside only while the card stays clear of
// that point. Lookups by name also mean that a finished dialog has to be gone before the next one
// is opened.
class DialogTest : public KitTest {
protected:
    QAbstractButton* button(const char* name) { return find<QAbstractButton>(name); }
    AppDialog* dialog() { return find<AppDialog>("app_dialog_barrier"); }
    QWidget* barrier() { return find<QWidget>("app_dialog_barrier"); }
    void clickOutside() { click(barrier(), QPoint(5, 5)); }
};

}  // namespace

// Each row opens a dialog with one action and then one with two. Without a secondary label there
// is only the primary button, labelled "OK" by default. With both labels, the secondary action
// precedes the primary one in reading direction.
TEST_F(DialogTest, ActionsAndTheirOrderPerForm) {
    struct Row {
        const char* why;
        KitPlatform platform;
        Qt::LayoutDirection direction;
    };
    const Row rows[] = {{"default, left to right", KitPlatform::other, Qt::LeftToRight},
                        {"default, right to left", KitPlatform::other, Qt::RightToLeft},
                        {"windows", KitPlatform::windows, Qt::LeftToRight},
                        {"macOS", KitPlatform::macOS, Qt::LeftToRight}};
    show();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        ScopedKitPlatform pin(r.platform);
        // The direction is set for the application as well as for the existing window. It outlasts
        // the row, so each row sets its own, and the last one leaves left to right behind.
        QApplication::setLayoutDirection(r.direction);
        window->setLayoutDirection(r.direction);
        AppDialogOptions single;
        AppDialog* one = AppDialog::show(window.get(), new QLabel("Body"), "Title", single);
        EXPECT_TRUE(button("app_dialog_primary_button"));
        EXPECT_FALSE(button("app_dialog_secondary_button"));
        EXPECT_EQ(button("app_dialog_primary_button")->accessibleName(), QStringLiteral("OK"));
        one->finish(std::nullopt);
        // Deleted at once so that the lookups for the next dialog, which uses the same object
        // names, cannot find this one.
        delete one;

        AppDialogOptions two;
        two.primaryLabel = QStringLiteral("Save");
        two.secondaryLabel = QStringLiteral("Discard");
        AppDialog* d = AppDialog::show(window.get(), new QLabel("Body"), "Title", two);
        auto* primary = button("app_dialog_primary_button");
        auto* secondary = button("app_dialog_secondary_button");
        // Both pointers are used on the lines below, so the test stops here if either button is
        // missing.
        ASSERT_TRUE(primary && secondary);
        // The positions are mapped into the window because x() is relative to a widget's own
        // parent, and the two buttons need not share one.
        const int px = primary->mapTo(window.get(), QPoint(0, 0)).x();
        const int sx = secondary->mapTo(window.get(), QPoint(0, 0)).x();
        if (r.direction == Qt::LeftToRight) EXPECT_LT(sx, px) << "the secondary action comes first, on the left";
        else EXPECT_GT(sx, px) << "right to left, the secondary action sits on the right";
        d->finish(std::nullopt);
        delete d;
    }
}

TEST_F(DialogTest, OutsideClickClosesOnlyWhenDismissible) {
    show();
    std::vector<std::optional<QVariant>> results;
    AppDialogOptions o;
    // With a result of 7 on the primary action, an outside click can be told apart from a press:
    // it must deliver nullopt and not 7.
    o.primaryResult = 7;
    AppDialog::show(window.get(), new QLabel("Body"), "Title", o, [&](auto v) { results.push_back(v); });
    clickOutside();
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !results.empty(); }));
    EXPECT_FALSE(results[0].has_value()) << "a barrier click gives no result";

    // Starts as true so that the false expected below can only have come from the callback.
    bool confirmed = true;
    bool answered = false;
    AppDialog::confirm(window.get(), "No", "Yes", "Sure?", "Question", [&](bool v) {
        confirmed = v;
        answered = true;
    });
    clickOutside();
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return answered; }));
    EXPECT_FALSE(confirmed) << "confirm closed from outside gives false";

    // The same options are reused, so the primary result is still 7 when the button is pressed at
    // the end.
    o.barrierDismissible = false;
    results.clear();
    AppDialog::show(window.get(), new QLabel("Body"), "Title", o, [&](auto v) { results.push_back(v); });
    clickOutside();
    // Gives the loop time to deliver a result that should not come, before the list is checked for
    // being empty.
    pelorin::test::pumpFor(30);
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(dialog() && dialog()->isVisible());
    click(button("app_dialog_primary_button"));
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->toInt(), 7);
}

// The two buttons carry freely chosen results. In the export case the meaning is turned round: the
// primary button keeps exporting and yields false, while the secondary one stops and yields true.
TEST_F(DialogTest, ConfirmResultsFollowTheButtons) {
    show();
    struct Row {
        const char* why;
        const char* press;
        bool primaryResult;
        bool secondaryResult;
        bool expected;
    };
    const Row rows[] = {
        {"default primary is true", "app_dialog_primary_button", true, false, true},
        {"default secondary is false", "app_dialog_secondary_button", true, false, false},
        {"export cancel: Stop Export yields true", "app_dialog_secondary_button", false, true, true},
        {"export cancel: Keep Exporting yields false", "app_dialog_primary_button", false, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        std::optional<bool> got;
        bool completedInline = false;
        // The secondary label is passed before the primary one, so "Stop Export" belongs to the
        // secondary button. Swapping the two strings would reverse what the user agrees to.
        AppDialog::confirm(window.get(), "Stop Export", "Keep Exporting", "Cancel the export?", "Export",
                           [&](bool v) { got = v; }, r.primaryResult, r.secondaryResult);
        click(button(r.press));
        // Read directly after the click and before the loop is pumped, to record whether the
        // callback ran inside the click.
        completedInline = got.has_value();
        ASSERT_TRUE(pelorin::test::pumpUntil([&] { return got.has_value(); }));
        EXPECT_FALSE(completedInline) << "the result arrives from the event loop";
        EXPECT_EQ(*got, r.expected);
        // Waits until the old dialog is gone, since the next row finds its buttons by the same
        // names.
        pelorin::test::pumpUntil([&] { return dialog() == nullptr; });
    }
}

TEST_F(DialogTest, BuilderRunsOnceWhenChosenAndWinsOverTheResult) {
    show();
    int builds = 0;
    int state = 1;
    AppDialogRequest<int> r;
    r.primaryResult = 99;
    // The builder captures state by reference, so it reads the value at the moment it runs. Had it
    // run on opening, the result would be 1; had the fixed result won, it would be 99.
    r.primaryBuilder = [&] {
        ++builds;
        return state;
    };
    std::optional<int> got;
    bool done = false;
    AppDialog::showFor<int>(window.get(), new QLabel("Pick"), "Colour", r, [&](std::optional<int> v) {
        got = v;
        done = true;
    });
    state = 42;  // what the content holds when the action is chosen
    // Still zero while the dialog is open: showing it must not run the builder.
    EXPECT_EQ(builds, 0);
    click(button("app_dialog_primary_button"));
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return done; }));
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(got, 42);
}

TEST_F(DialogTest, ActionMinimumWidth) {
    struct Row {
        const char* why;
        double textWidth;
        int expected;
    };
    // The rows fit a text width plus 28, with a floor of 88: 40 gives 68 and is raised to 88, 60
    // gives exactly 88, and 100 gives 128.
    const Row rows[] = {{"short label gets the floor", 40, 88}, {"at the floor", 60, 88}, {"wide label", 100, 128}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(AppDialog::actionMinWidthFor(r.textWidth), r.expected);
    }
    const QString label = QStringLiteral("A considerably longer action label");
    const double measured = QFontMetricsF(buildLightTheme().textTheme.bodyMedium.font(window->font())).horizontalAdvance(label);
    // Ties the measuring function to the plain calculation: measuring the label in the theme's
    // font and applying the formula by hand must give the same width.
    EXPECT_EQ(AppDialog::measureActionMinWidth(window.get(), label), AppDialog::actionMinWidthFor(measured));
}

TEST_F(DialogTest, MacosShellWidthAndScrollingContent) {
    ScopedKitPlatform pin(KitPlatform::macOS);
    show();
    struct Row {
        const char* why;
        std::optional<double> maxWidth;
        int width;
    };
    const Row rows[] = {{"no max width", std::nullopt, 300}, {"max width 360", 360.0, 360}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        AppDialogOptions o;
        o.maxWidth = r.maxWidth;
        AppDialog* d = AppDialog::show(window.get(), new QLabel("Body"), "Title", o);
        // Without a maximum the card is 300 wide; a maximum of 360 widens it to 360, so here the
        // option sets the width and does not merely limit it.
        EXPECT_EQ(d->card()->width(), r.width);
        EXPECT_EQ(d->form(), ControlForm::macos);
        EXPECT_TRUE(d->findChild<AppButton*>(QStringLiteral("app_dialog_primary_button")));
        d->finish(std::nullopt);
        delete d;
    }
    AppDialog* wrapped = AppDialog::show(window.get(), new QLabel("Body"),
                                         "A title long enough to wrap over two lines or more in the shell",
                                         AppDialogOptions{});
    // Lets pending layout work finish, so the title has its final width and height when they are
    // compared.
    QCoreApplication::processEvents();
    auto* title = wrapped->findChild<QLabel*>(QStringLiteral("app_dialog_title"));
    ASSERT_TRUE(title);
    // heightForWidth is the height the wrapped text needs at its present width. A smaller label
    // would cut off the lower lines.
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "a wrapped title is shown whole";
    wrapped->finish(std::nullopt);
    delete wrapped;

    auto* tall = new QWidget;
    // The minimum height keeps the layout from squeezing the content, so the dialog has to scroll
    // it.
    tall->setMinimumHeight(2000);
    AppDialog* d = AppDialog::show(window.get(), tall, "Title", AppDialogOptions{});
    // The card may take up at most 85 percent of the window height: for a window 600 high that is
    // 510.
    EXPECT_LE(d->card()->height(), static_cast<int>(window->height() * 0.85));
    auto* scroll = d->findChild<QScrollArea*>(QStringLiteral("app_dialog_content"));
    ASSERT_TRUE(scroll);
    EXPECT_LT(scroll->height(), 2000);
    // A scroll bar maximum above zero means that part of the content lies outside the visible area
    // and can be reached by scrolling.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the content scrolls inside the dialog";
}

TEST_F(DialogTest, KeyboardStaysInsideAndEscapeActsAsAnOutsideClick) {
    auto* behind = new QLineEdit(window.get());
    behind->setObjectName(QStringLiteral("field_behind"));
    show();
    struct Row {
        const char* why;
        bool dismissible;
        bool closes;
    };
    const Row rows[] = {{"dismissible closes without a result", true, true},
                        {"not dismissible stays open", false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        AppDialogOptions o;
        o.barrierDismissible = r.dismissible;
        o.primaryResult = 1;
        std::vector<std::optional<QVariant>> results;
        AppDialog* d = AppDialog::show(window.get(), new QLabel("Body"), "Title", o,
                                       [&](auto v) { results.push_back(v); });
        // The lookup starts from a widget behind the dialog and still finds it, and gives null
        // once the dialog has closed.
        EXPECT_EQ(AppDialog::openIn(behind), d);
        auto* primary = button("app_dialog_primary_button");
        EXPECT_TRUE(primary->hasFocus());
        // Takes focus away from the dialog on purpose. After the events have run, the field must
        // have lost it again.
        behind->setFocus();
        QCoreApplication::processEvents();
        EXPECT_FALSE(behind->hasFocus()) << "focus cannot move behind the dialog";
        // The key events below go to the focus widget, so there has to be one.
        ASSERT_TRUE(QApplication::focusWidget());
        // Focus may move with Tab, so the focus widget is asked for again on the following lines
        // instead of being kept in a variable.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(d->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        if (r.closes) {
            ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !results.empty(); })) << "Escape did not close the dialog";
            // Exactly one result: closing by Escape must not call the callback a second time.
            EXPECT_EQ(results.size(), 1u);
            EXPECT_FALSE(results[0].has_value());
            EXPECT_EQ(AppDialog::openIn(behind), nullptr);
        } else {
            pelorin::test::pumpFor(20);
            EXPECT_TRUE(results.empty());
            // This dialog ignores Escape, so it is finished by hand once the empty result list has
            // been checked. Without this the wait below would have no closing dialog to wait for.
            d->finish(std::nullopt);
        }
        pelorin::test::pumpUntil([&] { return dialog() == nullptr; });
    }
}

TEST_F(DialogTest, ContentSitsOnTheCardInBothBrightnesses) {
    show();
    struct Row {
        const char* why;
        Brightness brightness;
        QRgb card;
    };
    const Row rows[] = {{"light", Brightness::light, 0xFFF0EAFB}, {"dark", Brightness::dark, 0xFF20202A}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // The brightness is switched before the dialog is built, so the dialog is created under
        // the theme the row names.
        ThemeHost::instance().setBrightness(r.brightness, false);
        auto* text = new QLabel(QStringLiteral("Short"));
        AppDialog* d = AppDialog::show(window.get(), text, "Title", AppDialogOptions{});
        QCoreApplication::processEvents();
        const QImage card = d->card()->grab().toImage();
        // The point lies 3 pixels inside the label's right edge and is mapped into the card, since
        // the grabbed image starts at the card's corner.
        const QPoint inContent = text->mapTo(d->card(), QPoint(text->width() - 3, text->height() / 2));
        // The pixel belongs to the content but must have the card's colour. A label or scroll area
        // that painted a background of its own would show here, in dark mode above all.
        EXPECT_EQ(card.pixel(inContent), r.card) << "no background of its own behind the content";
        d->finish(std::nullopt);
        delete d;
    }
}
