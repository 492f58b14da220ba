/*
 * Turns key presses into key combinations, combinations into Qt key sequences, and a whole set of
 * bindings into JSON and back. fromKeyPress() mirrors qtKey() and qtModifiers(), so a change to
 * the mapping on one side needs the same change on the other. A ShortcutConfig is a list of action
 * and combination pairs; with() leaves the original untouched and returns a changed copy. Lookups
 * stop at the first match, so the list should hold an action once.
 */
#include "App/app/settings/shortcuts/shortcut_config.h"

namespace pelorin::app {

using Json = nlohmann::ordered_json;

// shortcutActionFromName() searches this list and fromJson() fills gaps in its order, so an
// enumerator left out here would be written by toJson() but not recognised on loading.
const std::vector<AppShortcutAction>& allShortcutActions() {
    static const std::vector<AppShortcutAction> all = {
        AppShortcutAction::toggleRecording, AppShortcutAction::refreshDevices, AppShortcutAction::toggleActionBar,
        AppShortcutAction::cycleOverlayMode, AppShortcutAction::exportVideo,   AppShortcutAction::openSettings};
    return all;
}

// These names are the keys of the stored JSON: after a rename, fromJson() skips the old entry with
// a warning and the action returns to its default.
std::string shortcutActionName(AppShortcutAction a) {
    switch (a) {
    case AppShortcutAction::toggleRecording: return "toggleRecording";
    case AppShortcutAction::refreshDevices: return "refreshDevices";
    case AppShortcutAction::toggleActionBar: return "toggleActionBar";
    case AppShortcutAction::cycleOverlayMode: return "cycleOverlayMode";
    case AppShortcutAction::exportVideo: return "exportVideo";
    case AppShortcutAction::openSettings: return "openSettings";
    }
    // Reached only by a value outside the enumerators, since the switch returns for all six.
    return "toggleRecording";
}

std::optional<AppShortcutAction> shortcutActionFromName(const std::string& name) {
    for (auto a : allShortcutActions())
        if (shortcutActionName(a) == name) return a;
    return std::nullopt;
}

// ---- key combinations

int KeyCombination::qtKey() const {
    // For R, 114 - 97 + 65 gives 82, which is Qt::Key_R; ids outside a to z pass through
    // unchanged.
    if (keyId >= 'a' && keyId <= 'z') return int(keyId - 'a' + 'A');
    return int(keyId);
}

int64_t KeyCombination::keyIdForQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 'a';
    return key;
}

Qt::KeyboardModifiers KeyCombination::qtModifiers() const {
    Qt::KeyboardModifiers m;
    // meta and control cross over here and fromKeyPress() crosses them back; changing one side
    // alone would turn a captured shortcut into a different one.
    if (meta) m |= Qt::ControlModifier;
    if (control) m |= Qt::MetaModifier;
    if (alt) m |= Qt::AltModifier;
    if (shift) m |= Qt::ShiftModifier;
    return m;
}

QKeySequence KeyCombination::toKeySequence() const { return QKeySequence(QKeyCombination(qtModifiers(), Qt::Key(qtKey()))); }

QString KeyCombination::keyCapText() const { return toKeySequence().toString(QKeySequence::PortableText); }

std::string KeyCombination::keyLabel() const {
    return QKeySequence(qtKey()).toString(QKeySequence::PortableText).toStdString();
}

std::optional<KeyCombination> KeyCombination::fromKeyPress(int key, Qt::KeyboardModifiers modifiers) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
        return std::nullopt;
    default:
        break;
    }
    // Ctrl+R arrives as key 82 with ControlModifier and becomes keyId 114 with meta set, which
    // equals the default of refreshDevices. Other modifiers, such as the keypad flag, are dropped.
    KeyCombination c;
    c.keyId = keyIdForQtKey(key);
    c.meta = modifiers.testFlag(Qt::ControlModifier);
    c.control = modifiers.testFlag(Qt::MetaModifier);
    c.alt = modifiers.testFlag(Qt::AltModifier);
    c.shift = modifiers.testFlag(Qt::ShiftModifier);
    return c;
}

// ---- configuration

ShortcutConfig ShortcutConfig::defaults() {
    // The fields run keyId, control, shift, alt, meta, so {98, false, true, false, true} is
    // Ctrl+Shift+B.
    return ShortcutConfig({
        {AppShortcutAction::toggleRecording, {32, false, false, false, false}},
        {AppShortcutAction::refreshDevices, {114, false, false, false, true}},
        {AppShortcutAction::toggleActionBar, {98, false, true, false, true}},
        {AppShortcutAction::cycleOverlayMode, {111, false, true, false, true}},
        {AppShortcutAction::exportVideo, {101, false, false, false, true}},
        {AppShortcutAction::openSettings, {44, false, false, false, true}},
    });
}

const KeyCombination& ShortcutConfig::binding(AppShortcutAction action) const {
    for (const auto& [a, c] : bindings_)
        if (a == action) return c;
    // This recursion ends because defaults() binds all six actions; a new action needs an entry
    // there too. The result refers either to this static object or into bindings_, so it must not
    // outlive the config it was asked of.
    static const ShortcutConfig fallback = defaults();
    return fallback.binding(action);
}

ShortcutConfig ShortcutConfig::with(AppShortcutAction action, const KeyCombination& combination) const {
    Bindings b = bindings_;
    for (auto& [a, c] : b)
        if (a == action) {
            c = combination;
            return ShortcutConfig(std::move(b));
        }
    b.emplace_back(action, combination);
    return ShortcutConfig(std::move(b));
}

Json ShortcutConfig::toJson() const {
    Json j = Json::object();
    for (const auto& [a, c] : bindings_) {
        Json v = Json::object();
        v["keyId"] = c.keyId;
        // Derived from keyId and not read by fromJson(), so editing the stored label changes
        // nothing.
        v["keyLabel"] = c.keyLabel();
        v["control"] = c.control;
        v["shift"] = c.shift;
        v["alt"] = c.alt;
        v["meta"] = c.meta;
        j[shortcutActionName(a)] = v;
    }
    return j;
}

Result<ShortcutConfig> ShortcutConfig::fromJson(const Json& object, std::vector<std::string>* warnings) {
    if (!object.is_object()) return Error{"Shortcuts", 1, "the stored shortcuts are not a JSON object"};
    Bindings map;
    for (const auto& [name, value] : object.items()) {
        auto action = shortcutActionFromName(name);
        if (!action) {
            if (warnings) warnings->push_back("Unknown shortcut action skipped: " + name);
            continue;
        }
        // The action stays unbound here and receives its default at the end.
        if (!value.is_object()) continue;
        auto keyId = value.find("keyId");
        if (keyId == value.end() || !keyId->is_number_integer())
            return Error{"Shortcuts", 2, "shortcut " + name + " has no integer keyId"};
        KeyCombination c;
        c.keyId = keyId->get<int64_t>();
        const std::pair<const char*, bool*> flags[] = {{"control", &c.control}, {"shift", &c.shift}, {"alt", &c.alt}, {"meta", &c.meta}};
        for (const auto& [flag, out] : flags) {
            auto f = value.find(flag);
            // A null flag counts as absent and stays false.
            if (f == value.end() || f->is_null()) continue;
            if (!f->is_boolean()) return Error{"Shortcuts", 3, std::string("shortcut ") + name + " has a non-bool " + flag};
            *out = f->get<bool>();
        }
        // Keeps one entry per action: a repeated action overwrites the combination but keeps its
        // first place.
        bool replaced = false;
        for (auto& [a, existing] : map)
            if (a == *action) {
                existing = c;
                replaced = true;
            }
        if (!replaced) map.emplace_back(*action, c);
    }
    ShortcutConfig defaultsConfig = defaults();
    for (auto a : allShortcutActions()) {
        bool bound = false;
        for (const auto& [b, c] : map) bound = bound || b == a;
        if (!bound) map.emplace_back(a, defaultsConfig.binding(a));
    }
    return ShortcutConfig(std::move(map));
}

}  // namespace pelorin::app
