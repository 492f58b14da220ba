// The shortcut configuration's JSON form and its controller.
#include "App/app/settings/settings_controller.h"
#include "tests/App/NativeStub.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fstream>

using namespace pelorin::app;
using namespace pelorin::test;
using Json = nlohmann::ordered_json;

namespace {
// Lists the actions by their place in the configuration. binding() finds an action wherever it
// stands, so the order needs a check of its own.
std::vector<AppShortcutAction> order(const ShortcutConfig& c) {
    std::vector<AppShortcutAction> out;
    for (const auto& [a, k] : c.bindings()) out.push_back(a);
    return out;
}
}  // namespace

TEST(ShortcutConfig, FromJsonCases) {
    using A = AppShortcutAction;
    auto defaults = ShortcutConfig::defaults();
    struct Case {
        const char* why;
        const char* json;
        bool ok;
        std::vector<A> order;
        // An empty value here leaves that binding unchecked. It does not mean the configuration
        // lacks it.
        std::optional<KeyCombination> refresh;
        std::optional<KeyCombination> toggle;
    };
    // The fields are the key first and the flags after it, with meta last, so this is key 100 with
    // meta alone.
    const KeyCombination metaD{100, false, false, false, true};
    // Where an entry is bad decides what it costs. An unknown action or a value that is no object
    // is skipped, and the default stands. An object for a known action with no keyId, or with a
    // flag given as text, fails the whole configuration. In the row with a repeated member,
    // refreshDevices first gets key 1 and then key 100 with meta, but keeps the first place.
    const Case cases[] = {
        {"one binding comes first, the rest follow in action order", R"({"refreshDevices":{"keyId":100,"meta":true}})",
         true,
         {A::refreshDevices, A::toggleRecording, A::toggleActionBar, A::cycleOverlayMode, A::exportVideo, A::openSettings},
         metaD, std::nullopt},
        {"unknown action is skipped, not rebound", R"({"recordToggle":{"keyId":100,"meta":true}})", true,
         {A::toggleRecording, A::refreshDevices, A::toggleActionBar, A::cycleOverlayMode, A::exportVideo, A::openSettings},
         std::nullopt, defaults.binding(A::toggleRecording)},
        {"value that is no object is ignored", R"({"toggleRecording":5,"refreshDevices":[1]})", true,
         {A::toggleRecording, A::refreshDevices, A::toggleActionBar, A::cycleOverlayMode, A::exportVideo, A::openSettings},
         defaults.binding(A::refreshDevices), defaults.binding(A::toggleRecording)},
        {"missing keyId fails all", R"({"refreshDevices":{"meta":true}})", false, {}, std::nullopt, std::nullopt},
        {"text flag fails all", R"({"refreshDevices":{"keyId":100,"shift":"yes"}})", false, {}, std::nullopt, std::nullopt},
        {"null and missing flags are false", R"({"toggleRecording":{"keyId":32,"control":null}})", true,
         {A::toggleRecording, A::refreshDevices, A::toggleActionBar, A::cycleOverlayMode, A::exportVideo, A::openSettings},
         std::nullopt, KeyCombination{32, false, false, false, false}},
        {"a later member for the same action wins in the earlier place",
         R"({"refreshDevices":{"keyId":1},"toggleRecording":{"keyId":2},"refreshDevices":{"keyId":100,"meta":true}})",
         true,
         {A::refreshDevices, A::toggleRecording, A::toggleActionBar, A::cycleOverlayMode, A::exportVideo, A::openSettings},
         metaD, KeyCombination{2}},
        {"the label is never read", R"({"refreshDevices":{"keyId":100,"keyLabel":"Q","meta":true}})", true,
         {A::refreshDevices, A::toggleRecording, A::toggleActionBar, A::cycleOverlayMode, A::exportVideo, A::openSettings},
         metaD, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto r = ShortcutConfig::fromJson(Json::parse(c.json));
        // This has to be an ASSERT: value() is read below, and a result that unexpectedly failed
        // has none.
        ASSERT_EQ(r.ok(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(order(r.value()), c.order);
        if (c.refresh) { EXPECT_EQ(r.value().binding(A::refreshDevices), *c.refresh); }
        if (c.toggle) { EXPECT_EQ(r.value().binding(A::toggleRecording), *c.toggle); }
    }
}

TEST(ShortcutConfig, DefaultsKeyCapsAndJson) {
    auto d = ShortcutConfig::defaults();
    EXPECT_EQ(d.binding(AppShortcutAction::toggleActionBar).keyCapText(), QString("Ctrl+Shift+B"));
    EXPECT_EQ(d.binding(AppShortcutAction::openSettings).keyCapText(), QString("Ctrl+,"));
    EXPECT_EQ(d.binding(AppShortcutAction::toggleRecording).keyCapText(), QString("Space"));
    Json j = d.toJson();
    EXPECT_EQ(j.begin().key(), "toggleRecording");
    // Comparing the dumped text also fixes the order of the members and shows that the label is
    // written, although reading ignores it.
    EXPECT_EQ(j["refreshDevices"].dump(), R"({"keyId":114,"keyLabel":"R","control":false,"shift":false,"alt":false,"meta":true})");
    // Reading back what was written must give the same bindings in the same order, since a stored
    // configuration goes through both steps at each restart.
    auto back = ShortcutConfig::fromJson(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value().bindings(), d.bindings());
    auto pressed = KeyCombination::fromKeyPress(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(*pressed, d.binding(AppShortcutAction::exportVideo));
    // A modifier pressed alone gives no combination, so a shortcut cannot be bound to Shift by
    // itself while the user is still reaching for the key.
    EXPECT_FALSE(KeyCombination::fromKeyPress(Qt::Key_Shift, Qt::ShiftModifier));
}

TEST(ShortcutsSettings, UpdateAlwaysNotifiesAndStoresAllSixInPlace) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    std::string path = freshStorePath("shortcuts");
    SettingsController settings(bridge, storeOpener(path));
    auto load = settings.loadPreferences();
    ASSERT_TRUE(await(load));
    // The spy is attached after the load, so the load's own notifications are not counted.
    QSignalSpy spy(&settings.shortcuts(), &ChangeNotifier::changed);
    // The binding passed in is the one already held. Other setters do nothing with an unchanged
    // value, but this one still notifies, so the count must be 1.
    auto same = settings.shortcuts().updateShortcut(AppShortcutAction::toggleRecording,
                                                    ShortcutConfig::defaults().binding(AppShortcutAction::toggleRecording));
    ASSERT_TRUE(await(same));
    EXPECT_EQ(spy.count(), 1);
    auto t = settings.shortcuts().updateShortcut(AppShortcutAction::exportVideo, {120, false, true, false, true});
    ASSERT_TRUE(await(t));
    pumpFor(50);
    std::ifstream in(path);
    Json stored = Json::parse(in);
    // The shortcuts are stored as a string that itself holds JSON, so they are parsed a second
    // time.
    Json shortcuts = Json::parse(stored["shortcuts"].get<std::string>());
    // One binding was changed, yet all six are written. Index 4 is the fifth place, where
    // exportVideo stands by default, so an update replaces the binding where it is and does not
    // move it to the end.
    ASSERT_EQ(shortcuts.size(), 6u);
    auto it = shortcuts.begin();
    std::advance(it, 4);
    EXPECT_EQ(it.key(), "exportVideo");
    EXPECT_EQ((*it)["keyId"], 120);
}
