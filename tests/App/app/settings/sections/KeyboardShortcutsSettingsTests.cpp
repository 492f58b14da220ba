// Capturing a new shortcut from real key presses: cancel, lone modifiers, refused keys, a
// conflict and its notice, an accepted binding, the reset; and the key-cap format.
#include "App/app/settings/sections/keyboard_shortcuts_settings.h"
#include "tests/App/app/settings/ScreenFixture.h"

#include <QSignalSpy>

using namespace pelorin::app;
using namespace pelorin::test;
using A = AppShortcutAction;

namespace {

// Puts the shortcuts section in an active window and drives it with key events. The window has to
// be active because a widget in an inactive window does not get the keyboard focus that capture()
// waits for. The constructor uses EXPECT since the ASSERT macros return from their function and
// cannot be used in a constructor.
struct ShortcutsHost : ScreenFixture {
    KeyboardShortcutsSettings* section = nullptr;
    explicit ShortcutsHost(const std::string& name) : ScreenFixture(name) {
        section = show(new KeyboardShortcutsSettings(settings));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Returns once the section is both capturing and focused. press() sends its keys to the
    // section itself, so a key sent before that could miss the capture.
    void capture(const char* action) {
        ASSERT_TRUE(clickId(QString("shortcut_keycap_") + action));
        ASSERT_TRUE(pumpUntil([&] { return section->capturingAction().has_value() && section->hasFocus(); }));
    }
    // The short pump lets work queued by the key run before the caller looks at the result.
    void press(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(section, Qt::Key(key), modifiers);
        pumpFor(20);
    }
    // Reads what the settings hold, while keyCap() reads what the key cap shows; the two can
    // differ until the widget has caught up.
    const KeyCombination& binding(A action) { return settings.shortcuts().config().binding(action); }
    QString keyCap(const char* action) {
        return find<QWidget>(QString("shortcut_keycap_") + action)->accessibleName();
    }
};

}  // namespace

TEST(KeyboardShortcutsSettings, CaptureCancelsRefusesAndBindsFromTheKeyboard) {
    REQUIRE_DISPLAY();
    ShortcutsHost host("capture");
    host.capture("openSettings");
    EXPECT_TRUE(host.find("shortcuts_capture_banner")->isVisible());
    // Escape ends the capture and is not taken as a binding. The store is new, so the unchanged
    // binding is still the default.
    host.press(Qt::Key_Escape);
    EXPECT_FALSE(host.section->capturingAction());
    EXPECT_EQ(host.binding(A::openSettings), ShortcutConfig::defaults().binding(A::openSettings));

    // Refused keys keep the capture going and say why.
    host.capture("openSettings");
    struct Refused {
        const char* why;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // A lone Shift has to keep the capture open because it comes before the key it modifies:
    // ending there would make Shift+K impossible to enter.
    const Refused refused[] = {{"Tab", Qt::Key_Tab, {}},     {"Enter", Qt::Key_Return, {}},
                               {"a plain letter", Qt::Key_R, {}}, {"a plain digit", Qt::Key_5, {}},
                               {"a lone Shift", Qt::Key_Shift, Qt::ShiftModifier}};
    // All five keys go into the same capture, which is not started again between them, so one key
    // that ended it would fail its own row and those after it.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        host.press(r.key, r.modifiers);
        EXPECT_EQ(host.section->capturingAction(), A::openSettings);
        EXPECT_EQ(host.binding(A::openSettings), ShortcutConfig::defaults().binding(A::openSettings));
    }
    // Checked once after the loop: an error from the refused keys must still be showing after the
    // lone Shift, the last of them.
    ASSERT_TRUE(host.section->noticeMessage());
    EXPECT_EQ(host.section->noticeVariant(), pelorin::ui::AppInlineNoticeVariant::error);

    // Shift+K after a lone Shift binds Shift+K.
    host.press(Qt::Key_K, Qt::ShiftModifier);
    EXPECT_FALSE(host.section->capturingAction());
    // The key is held as the lower-case letter, with Shift as the second flag. The flags stand for
    // Super, Shift, Alt and Ctrl in that order, as the key-cap table in the last test bears out.
    EXPECT_EQ(host.binding(A::openSettings), (KeyCombination{'k', false, true, false, false}));
    EXPECT_FALSE(host.section->noticeMessage()) << "an accepted binding clears the notice";
    ASSERT_TRUE(pumpUntil([&] { return host.keyCap("openSettings") == "Shift+K"; }));
    // The binding reaches the stored preferences after it is in force, so the write is waited for.
    ASSERT_TRUE(pumpUntil([&] { return host.prefs().getString("shortcuts").has_value(); }));
}

TEST(KeyboardShortcutsSettings, AConflictIsRefusedWithANoticeAndResetRestoresTheDefaults) {
    REQUIRE_DISPLAY();
    ShortcutsHost host("conflict");
    host.capture("openSettings");
    // Ctrl+R belongs to refreshDevices. Unlike a refused key, a conflict ends the capture; the old
    // binding stays.
    host.press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(host.section->capturingAction());
    ASSERT_TRUE(host.section->noticeMessage());
    EXPECT_EQ(*host.section->noticeMessage(), "Shortcut already used by Refresh Devices");
    EXPECT_EQ(host.binding(A::openSettings), ShortcutConfig::defaults().binding(A::openSettings));

    // Re-binding an action to its own combination is accepted; the notice goes.
    host.capture("refreshDevices");
    host.press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(host.section->noticeMessage());
    host.capture("exportVideo");
    // A function key is accepted without a modifier, where a plain letter or digit is refused.
    host.press(Qt::Key_F5);
    EXPECT_EQ(host.binding(A::exportVideo).qtKey(), int(Qt::Key_F5));

    // The reset binds every action in turn, each after the last one's write: waited out to its
    // last binding, so that it never reaches this test's settings once they are gone.
    QSignalSpy bound(&host.settings.shortcuts(), &ChangeNotifier::changed);
    ASSERT_TRUE(host.clickId("shortcuts_reset_button"));
    waitComes([&] { return bound.size() == int(ShortcutConfig::defaults().bindings().size()); },
              "the reset's last binding");
    ASSERT_TRUE(pumpUntil([&] { return host.binding(A::exportVideo) == ShortcutConfig::defaults().binding(A::exportVideo); }))
        << "capturing " << host.section->capturingAction().has_value() << " key " << host.binding(A::exportVideo).keyId
        << " open " << host.binding(A::openSettings).keyId;
    // The key caps are read after the settings are back to the defaults, and the first one is
    // waited for because the label follows the binding.
    ASSERT_TRUE(pumpUntil([&] { return host.keyCap("exportVideo") == "Ctrl+E"; }));
    EXPECT_EQ(host.keyCap("toggleRecording"), QString::fromUtf8("␣"));
    EXPECT_EQ(host.keyCap("openSettings"), "Ctrl+,");
    EXPECT_FALSE(host.section->noticeMessage());
}

// keyCapText needs no window, so this runs without a display. The output order differs from the
// order of the flags: {'b', false, true, false, true} has Shift before Ctrl but reads
// "Ctrl+Shift+B".
TEST(KeyboardShortcutsSettings, KeyCapsListModifiersInAFixedOrder) {
    struct Case {
        const char* why;
        KeyCombination combination;
        const char* text;
    };
    const Case cases[] = {
        {"space bar", {32}, "␣"},
        {"command shift B", {'b', false, true, false, true}, "Ctrl+Shift+B"},
        {"all four modifiers", {'k', true, true, true, true}, "Ctrl+Super+Alt+Shift+K"},
        {"a named key", {Qt::Key_Left, false, false, true, false}, "Alt+Left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(KeyboardShortcutsSettings::keyCapText(c.combination), QString::fromUtf8(c.text));
    }
}
