// Menu items on screen follow their menu's direction, in both brightnesses: the label on the
// leading side, the check mark in the leading column.
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"
#include "support/EventLoop.h"

#include <QMenu>

using namespace pelorin::ui;
using namespace pelorin::ui::test;

namespace {

class AppStyleTest : public KitTest {};

// The columns (menu coordinates) where a row's middle band stands out from its background,
// which is sampled at the row's middle, away from the label and the check mark. The band
// keeps clear of the highlight's rounded corners.
std::vector<int> inkColumns(const QImage& shot, const QRect& row) {
    const QColor bg = shot.pixelColor(row.center().x(), row.center().y());
    std::vector<int> columns;
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.center().y() - 4; y <= row.center().y() + 4; ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue()) > 150) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

}  // namespace

TEST_F(AppStyleTest, MenuItemsMirrorRightToLeftInBothBrightnesses) {
    REQUIRE_DISPLAY();
    ThemeHost::instance().install();
    struct Case {
        const char* why;
        Qt::LayoutDirection direction;
        Brightness brightness;
    };
    const Case cases[] = {{"left to right, light", Qt::LeftToRight, Brightness::light},
                          {"right to left, light", Qt::RightToLeft, Brightness::light},
                          {"right to left, dark", Qt::RightToLeft, Brightness::dark}};
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ThemeHost::instance().setBrightness(c.brightness, false);
        window->setLayoutDirection(c.direction);
        auto dropdown = std::make_unique<PlatformDropdown>(window.get());
        dropdown->setLabels({QStringLiteral("ملء"), QStringLiteral("Fit")});
        dropdown->setCurrentIndex(1);
        dropdown->setGeometry(100, 100, 300, 32);
        dropdown->show();
        click(dropdown.get());
        QMenu* menu = dropdown->menu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(pelorin::test::pumpUntil([&] { return menu->isVisible(); }));
        const QImage shot = menu->grab().toImage();
        const bool rtl = c.direction == Qt::RightToLeft;

        // The plain item's label lies in the leading half.
        const QRect plain = menu->actionGeometry(menu->actions()[0]);
        const auto label = inkColumns(shot, plain);
        ASSERT_FALSE(label.empty());
        if (rtl) EXPECT_GT(label.front(), plain.center().x());
        else EXPECT_LT(label.back(), plain.center().x());

        // The checked item's tick is in the leading 28 px column; the trailing one stays empty.
        const QRect checked = menu->actionGeometry(menu->actions()[1]);
        const QRect left(checked.left(), checked.top(), 28, checked.height());
        const QRect right(checked.right() - 27, checked.top(), 28, checked.height());
        EXPECT_FALSE(inkColumns(shot, rtl ? right : left).empty()) << "a tick on the leading side";
        EXPECT_TRUE(inkColumns(shot, rtl ? left : right).empty()) << "nothing on the trailing side";
        menu->close();
    }
}
