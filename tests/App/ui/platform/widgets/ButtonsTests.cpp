// Buttons, icon buttons, inline notices and menu buttons, driven as a user would.
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_inline_notice.h"
#include "App/ui/platform/widgets/app_menu_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "support/EventLoop.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"

#include <QLabel>
#include <cmath>
#include <QMenu>

using namespace pelorin::ui;
using pelorin::ui::test::KitTest;

using ButtonTest = KitTest;

// A button built with an empty callback is disabled from the start, with no separate call. The
// test covers what that means for clicks, for the painted fill and for the text colour, in the
// primary and the secondary variant.
TEST_F(ButtonTest, PressCallsBackAndMissingCallbackDisablesButKeepsTheFill) {
    int presses = 0;
    auto* primary = new AppButton(QStringLiteral("Start"), [&] { ++presses; }, window.get());
    primary->setObjectName(QStringLiteral("start_button"));
    auto* idle = new AppButton(QStringLiteral("Idle"), {}, window.get());
    idle->setObjectName(QStringLiteral("idle_button"));
    idle->move(0, 60);
    auto* idleSecondary = new AppButton(QStringLiteral("Idle 2"), {}, window.get(), AppButtonVariant::secondary);
    idleSecondary->move(0, 120);
    // The buttons are placed by hand with move, so each gets its size from its own hint here. The
    // 60 pixel steps keep them from covering each other, and so each click meets the intended
    // button.
    for (auto* b : {primary, idle, idleSecondary}) b->resize(b->sizeHint());
    show();

    click(find<AppButton>("start_button"));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(primary->accessibleName(), QStringLiteral("Start"));

    EXPECT_FALSE(idle->isEnabled());
    click(find<AppButton>("idle_button"));
    // The count is still 1: the disabled button has no callback of its own, so a change here would
    // mean that the click had reached the first button.
    EXPECT_EQ(presses, 1);
    const QImage shot = idle->grab().toImage();
    // The point lies 4 pixels from the left edge at half height, inside the padding, so it shows
    // the fill and not a letter.
    EXPECT_EQ(shot.pixel(4, idle->height() / 2), 0xFF8957E5u) << "a disabled primary button stays brand-filled";
    EXPECT_EQ(idle->foreground().rgba(), 0xFF6F6685u) << "its text turns to the disabled foreground";
    EXPECT_EQ(idleSecondary->background().rgba(), 0xFFF3EEFCu) << "the secondary fill holds when disabled";
}

TEST_F(ButtonTest, SizesAndPaddingPerSize) {
    struct Row {
        const char* why;
        AppButtonSize size;
        int minHeight;
        QMargins padding;
    };
    const Row rows[] = {{"compact", AppButtonSize::compact, 32, QMargins(12, 8, 12, 8)},
                        {"regular", AppButtonSize::regular, 40, QMargins(16, 10, 16, 10)}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        AppButton button(QStringLiteral("Export"), [] {}, nullptr, AppButtonVariant::primary, r.size);
        EXPECT_EQ(button.padding(), r.padding);
        // The hint may exceed the minimum, since a taller font needs more room, so only the lower
        // bound is checked. The width below is exact.
        EXPECT_GE(button.sizeHint().height(), r.minHeight);
        const double text = QFontMetricsF(buildLightTheme().appTypography().button.font()).horizontalAdvance("Export");
        // The text width is rounded up to whole pixels before the padding is added. A text of 41.3
        // in the compact size gives 42 + 12 + 12 = 66. Rounding down would leave the label a
        // fraction too narrow and cut it at its natural size.
        EXPECT_EQ(button.sizeHint().width(), std::ceil(text) + r.padding.left() + r.padding.right());
        button.resize(button.sizeHint());
        EXPECT_EQ(button.shownLabel(), QStringLiteral("Export")) << "a label that fits is never cut";
    }
}

TEST_F(ButtonTest, ChildReplacesLabelAndIconLabelShrinksWithEllipsis) {
    auto* withChild = new AppButton(QStringLiteral("Hidden label"), [] {}, window.get());
    auto* face = new QLabel(QStringLiteral("Custom"));
    face->setObjectName(QStringLiteral("custom_face"));
    // The child takes over the face of the button, so the width checked below follows the child
    // and not "Hidden label".
    withChild->setChild(face);
    auto* withIcon = new AppButton(QStringLiteral("A rather long label that will not fit"), [] {}, window.get());
    withIcon->setAppIcon(KitGlyph::checkCircleOutlined);
    // At 120 pixels wide, 88 remain between the two paddings of 16 for the icon and the text
    // together, too little for this label.
    withIcon->setGeometry(0, 100, 120, 40);
    show();

    EXPECT_EQ(withChild->findChild<QLabel*>(QStringLiteral("custom_face")), face);
    // 32 is the left and right padding of the regular size, 16 each, which stays around a custom
    // child.
    EXPECT_EQ(withChild->sizeHint().width(), face->sizeHint().width() + 32);
    EXPECT_LT(withIcon->minimumSizeHint().width(), withIcon->sizeHint().width())
        << "the label may shrink below its natural width";
    EXPECT_TRUE(withIcon->shownLabel().endsWith(QChar(0x2026))) << withIcon->shownLabel().toStdString();
    // Growing back to the natural width must restore the whole label, so shortening may affect
    // only what is shown and not the stored text.
    withIcon->resize(withIcon->sizeHint());
    EXPECT_EQ(withIcon->shownLabel(), withIcon->label());
    withIcon->resize(120, 40);
    // The label is cut at the button's edge: the padding at the trailing end stays free.
    const QImage shot = withIcon->grab().toImage();
    // The reference colour comes from the left padding at half height, where neither icon nor text
    // is drawn.
    const QRgb fill = shot.pixel(4, 20);
    // For a width of 120 this scans x from 106 to 115. The trailing padding starts at 104, so the
    // scan stays within it, and the last 4 columns are left out because they belong to the
    // button's edge.
    for (int x = withIcon->width() - 14; x < withIcon->width() - 4; ++x) {
        // ASSERT ends the test at the first wrong pixel; otherwise one overflowing label could
        // report up to 160 failures.
        for (int y = 12; y < 28; ++y) ASSERT_EQ(shot.pixel(x, y), fill) << "text drawn into the padding at " << x;
    }
}

using IconButtonTest = KitTest;

// Form and size depend on two things together, the platform and whether a macOS theme scope is
// installed above the button. The larger 34 pixel form needs both: the Windows row has the scope
// and the last row has the platform, yet both stay at 30.
TEST_F(IconButtonTest, FormAndSizePerPlatformAndTheme) {
    struct Row {
        const char* why;
        KitPlatform platform;
        bool macosTheme;
        int side;
        double iconSize;
    };
    const Row rows[] = {{"here", KitPlatform::other, false, 30, 18},
                        {"windows", KitPlatform::windows, true, 30, 18},
                        {"macOS inside its theme", KitPlatform::macOS, true, 34, 20},
                        {"macOS outside its theme falls back", KitPlatform::macOS, false, 30, 18}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        ScopedKitPlatform pin(r.platform);
        // The parent is declared before the button, so the button is destroyed first and leaves
        // its parent. In the other order the parent would try to delete a child that lives on the
        // stack.
        QWidget scope;
        // The scope goes onto the parent before the button is created, so it is already there when
        // the button looks for its theme.
        if (r.macosTheme) MacosThemeScope::install(&scope);
        // The final argument is 18 in each row, yet the themed macOS row expects an icon of 20, so
        // there the form decides the shown size.
        AppIconButton button(KitGlyph::close, [] {}, QStringLiteral("Close"), &scope, 18);
        EXPECT_EQ(button.size(), QSize(r.side, r.side));
        EXPECT_EQ(button.shownIconSize(), r.iconSize);
        EXPECT_EQ(button.accessibleName(), QStringLiteral("Close"));
        EXPECT_EQ(button.toolTip(), QStringLiteral("Close"));
    }
}

TEST_F(IconButtonTest, ClickCallsBackUnlessDisabled) {
    int presses = 0;
    auto* on = new AppIconButton(KitGlyph::close, [&] { ++presses; }, QStringLiteral("Close"), window.get());
    on->setObjectName(QStringLiteral("close_button"));
    auto* off = new AppIconButton(KitGlyph::close, {}, QStringLiteral("Nothing"), window.get());
    off->setObjectName(QStringLiteral("nothing_button"));
    // Moved clear of the first button, which is about 30 pixels wide, so that the second click
    // cannot land on it.
    off->move(50, 0);
    show();
    click(find<AppIconButton>("close_button"));
    click(find<AppIconButton>("nothing_button"));
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(off->isEnabled());
}

using NoticeTest = KitTest;

TEST_F(NoticeTest, WarningInLightModeUsesItsToneAndWeight500) {
    auto* notice = new AppInlineNotice(QStringLiteral("Disk almost full"), AppInlineNoticeVariant::warning,
                                       window.get());
    notice->setGeometry(10, 10, 300, 60);
    show();
    EXPECT_EQ(notice->tone().background.rgba(), 0xFFFEF4E7u);
    // The leading 2E is the alpha value, 46 of 255, so the border is a light tint over what lies
    // beneath, while the background is opaque.
    EXPECT_EQ(notice->tone().border.rgba(), 0x2EF3A635u);
    EXPECT_EQ(notice->messageStyle().colour.rgba(), 0xFF8A5A12u);
    EXPECT_EQ(notice->messageStyle().weight, 500);
    // The label's palette is checked as well as the style, because a correct style has no effect
    // until it reaches the widget that draws the message.
    EXPECT_EQ(notice->messageLabel()->palette().color(QPalette::WindowText).rgba(), 0xFF8A5A12u);
    const QImage shot = notice->grab().toImage();
    // A point near the right edge at half height, away from the short message, shows the painted
    // background itself.
    EXPECT_EQ(shot.pixel(notice->width() - 8, 30), 0xFFFEF4E7u);

    struct Row {
        const char* why;
        AppInlineNoticeVariant variant;
        KitGlyph glyph;
        int weight;
    };
    const Row rows[] = {{"info", AppInlineNoticeVariant::info, KitGlyph::infoOutlined, 400},
                        {"success", AppInlineNoticeVariant::success, KitGlyph::checkCircleOutlined, 400},
                        {"warning", AppInlineNoticeVariant::warning, KitGlyph::warningRounded, 500},
                        {"error", AppInlineNoticeVariant::error, KitGlyph::errorOutlined, 500}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // The variant changes on the notice that is already shown, so glyph and weight must be
        // refreshed in place. Going from success to warning, for instance, moves the weight from
        // 400 to 500.
        notice->setVariant(r.variant);
        EXPECT_EQ(notice->glyph(), r.glyph);
        EXPECT_EQ(notice->messageStyle().weight, r.weight);
    }
}

using MenuButtonTest = KitTest;

enum class Pick { all, none };

TEST_F(MenuButtonTest, ChoosingAnEntryReportsItsValue) {
    std::vector<Pick> picked;
    auto* button = new AppMenuButton(KitGlyph::selectAllRounded, QStringLiteral("Selection"), window.get());
    button->setObjectName(QStringLiteral("selection_menu_button"));
    // Each entry pairs a value with its label, and the callback receives the typed value rather
    // than an index or the text. The list order is also the order of the menu's actions.
    bindMenuButton<Pick>(button, {{Pick::all, QStringLiteral("Select all")}, {Pick::none, QStringLiteral("Clear")}},
                         [&](const Pick& p) { picked.push_back(p); });
    show();
    EXPECT_EQ(button->form(), ControlForm::standard);
    EXPECT_EQ(button->shownIconSize(), 18);
    click(find<AppMenuButton>("selection_menu_button"));
    // The menu pointer is tested before its visibility, since it can still be null while the event
    // loop is working on the click.
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return button->menu() && button->menu()->isVisible(); }));
    QMenu* menu = button->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_GE(menu->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y())
        << "the menu opens below its button, not over it";
    // actionGeometry is in the menu's own coordinates, which mouseClick also expects, so the
    // centre of the second entry can be used as it is.
    const QRect second = menu->actionGeometry(menu->actions().at(1));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, second.center());
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !picked.empty(); }));
    // Comparing the whole vector also catches a choice that is reported twice.
    EXPECT_EQ(picked, std::vector<Pick>{Pick::none});
}

TEST_F(MenuButtonTest, EmptyListOpensAnEmptyMenuAndNeverReports) {
    int reports = 0;
    auto* button = new AppMenuButton(KitGlyph::selectAllRounded, QStringLiteral("Selection"), window.get());
    bindMenuButton<int>(button, {}, [&](const int&) { ++reports; });
    show();
    click(button);
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return button->menu() && button->menu()->isVisible(); }));
    EXPECT_TRUE(button->menu()->actions().isEmpty());
    // Return would trigger a current entry if there were one; Escape then dismisses the menu.
    // Neither may count as a choice.
    QTest::keyClick(button->menu(), Qt::Key_Return);
    QTest::keyClick(button->menu(), Qt::Key_Escape);
    // The absence of a report cannot be waited for, so the loop runs for a short while to let a
    // late one arrive before the count is read.
    pelorin::test::pumpFor(20);
    EXPECT_EQ(reports, 0);
}

// The position is computed for an assumed menu of 200 by 100, so no menu has to open and its real
// size plays no part.
TEST_F(MenuButtonTest, StyledFormsPlaceTheirMenu) {
    struct Row {
        const char* why;
        KitPlatform platform;
        bool macosTheme;
        ControlForm form;
        double iconSize;
    };
    const Row rows[] = {{"windows flyout", KitPlatform::windows, false, ControlForm::windows, 16},
                        {"macOS outside its theme acts as windows", KitPlatform::macOS, false, ControlForm::windows, 16},
                        {"macOS pull-down", KitPlatform::macOS, true, ControlForm::macos, 16}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        ScopedKitPlatform pin(r.platform);
        // The holder outlives the button declared after it, so the button detaches before its
        // parent goes away.
        auto holder = std::make_unique<QWidget>();
        if (r.macosTheme) MacosThemeScope::install(holder.get());
        AppMenuButton button(KitGlyph::selectAllRounded, QStringLiteral("Selection"), holder.get());
        EXPECT_EQ(button.form(), r.form);
        EXPECT_EQ(button.shownIconSize(), r.iconSize);
        const QPoint origin = button.mapToGlobal(QPoint(0, 0));
        const QPoint at = button.menuPosition(QSize(200, 100));
        EXPECT_EQ(at.y(), origin.y() + button.height()) << "the menu opens below the button";
        // The Windows form centres the menu under the button. With a button 40 wide the offset is
        // (40 - 200) / 2 = -80, so the menu sticks out by 80 on both sides. The macOS form lines
        // up the left edges instead.
        if (r.form == ControlForm::windows) EXPECT_EQ(at.x(), origin.x() + (button.width() - 200) / 2);
        else EXPECT_EQ(at.x(), origin.x());
    }
}
