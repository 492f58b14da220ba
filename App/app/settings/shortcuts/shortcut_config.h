#pragma once
// The six user-configurable shortcuts: one key combination per AppShortcutAction, and their
// JSON form under the preference "shortcuts".
//
// A key is its logical key id: for a key that types a character, the code point of the
// lower-case character (Space 32, comma 44, R 114); other keys carry Qt's key code. The flag
// `meta` is the Command modifier, which is Ctrl on Linux; `control` is Super; `alt` is Alt.
#include "Frameworks/Foundation/Result.h"

#include <QKeySequence>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorin::app {

enum class AppShortcutAction { toggleRecording, refreshDevices, toggleActionBar, cycleOverlayMode, exportVideo, openSettings };

const std::vector<AppShortcutAction>& allShortcutActions();
std::string shortcutActionName(AppShortcutAction a);
std::optional<AppShortcutAction> shortcutActionFromName(const std::string& name);

struct KeyCombination {
    int64_t keyId = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;

    bool operator==(const KeyCombination&) const = default;
    // Qt's key code for the key id and the Qt modifiers of the four flags.
    int qtKey() const;
    Qt::KeyboardModifiers qtModifiers() const;
    QKeySequence toKeySequence() const;
    // "Ctrl+Shift+K", as key caps read on Linux.
    QString keyCapText() const;
    // The key's label: the upper-case letter for a letter key, "Space" for the space bar.
    std::string keyLabel() const;
    // The combination a key press makes; nothing for a lone modifier key.
    static std::optional<KeyCombination> fromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);
    static int64_t keyIdForQtKey(int qtKey);
};

class ShortcutConfig {
public:
    using Bindings = std::vector<std::pair<AppShortcutAction, KeyCombination>>;

    explicit ShortcutConfig(Bindings bindings) : bindings_(std::move(bindings)) {}
    static ShortcutConfig defaults();

    const Bindings& bindings() const { return bindings_; }
    const KeyCombination& binding(AppShortcutAction action) const;
    // A copy with `action` bound to `combination` (an existing action keeps its place).
    ShortcutConfig with(AppShortcutAction action, const KeyCombination& combination) const;

    nlohmann::ordered_json toJson() const;
    // Members named after no action are skipped (with a warning in `warnings`); values that
    // are not objects are skipped; a missing or non-integer "keyId" or a non-bool flag fails
    // the whole conversion. Actions left unbound get their defaults, appended in order.
    static Result<ShortcutConfig> fromJson(const nlohmann::ordered_json& object, std::vector<std::string>* warnings = nullptr);

private:
    Bindings bindings_;
};

}  // namespace pelorin::app
