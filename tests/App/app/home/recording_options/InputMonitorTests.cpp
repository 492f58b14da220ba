// The input monitor in the real sidebar: it takes its row (up to 360 px) and its title shows
// whole, compact and expanded, in English, Romanian and Arabic.
#include "App/app/home/recording_options/input_monitor.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/home/RealHome.h"

#include <QMenu>
#include <QPointer>

using namespace pelorin;
using namespace pelorin::test;

namespace {

ui::StyledLabel* titleOf(QWidget* monitor) {
    return monitor ? monitor->findChild<ui::StyledLabel*>(QStringLiteral("input_monitor_title")) : nullptr;
}

// Every line of the title within its box, and no word cut.
void expectWhole(ui::StyledLabel* title, const char* form) {
    ASSERT_TRUE(title) << form;
    EXPECT_EQ(title->text(), title->fullText()) << form << ": elided";
    const QRect needed = QFontMetrics(title->font()).boundingRect(QRect(0, 0, title->contentsRect().width(), 1000),
                                                                  Qt::TextWordWrap, title->fullText());
    EXPECT_LE(needed.width(), title->contentsRect().width()) << form << ": a word is wider than the title";
    EXPECT_LE(needed.height(), title->contentsRect().height()) << form << ": a line is cut off";
}

}  // namespace

TEST(InputMonitor, TakesItsRowAndShowsItsTitleWholeInEveryLanguage) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    for (const char* language : {"en", "ro", "ar"}) {
        SCOPED_TRACE(language);
        RealHome h(std::string("monitor-") + language,
                   std::string(R"({"appLocale":")") + language + R"(","themeMode":"light","onboarding_seen_v1":true})");
        auto* picker = h.find<ui::PlatformDropdown>("audio_input_picker");
        ASSERT_TRUE(picker);
        ASSERT_TRUE(pumpUntil([&] { return picker->labels().size() > 1; })) << "no microphone";
        picker->openMenu();
        picker->menu()->actions().at(1)->trigger();
        picker->menu()->close();
        QPointer<QWidget> compact;
        ASSERT_TRUE(pumpUntil([&] { return (compact = h.find("input_monitor_compact")) && compact->isVisible(); }));
        EXPECT_EQ(compact->width(), std::min(compact->parentWidget()->width(), 360)) << "the monitor takes its row";
        expectWhole(titleOf(compact), "compact");

        h.click("input_monitor_toggle_button");
        QWidget* expanded = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            expanded = h.find("input_monitor_expanded");
            return expanded && expanded->isVisible() && (!compact || !compact->isVisible());
        }));
        EXPECT_EQ(expanded->width(), std::min(expanded->parentWidget()->width(), 360));
        expectWhole(titleOf(expanded), "expanded");
    }
}
