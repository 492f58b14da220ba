#include "App/core/bridges/native_strings_bridge.h"

#include "App/app/infrastructure/logging/log.h"

namespace pelorin::app {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {
const char* kCat = "NativeStringsBridge";

struct Key {
    const char* key;
    const char* textId;
    const char* fallback;
};
const Key kKeys[] = {
    {"menu.startRecording", "native.menu.startRecording", "Start Recording"},
    {"menu.stopRecording", "native.menu.stopRecording", "Stop Recording"},
    {"menu.openApp", "native.menu.openApp", "Open Pelorin"},
    {"menu.quit", "native.menu.quit", "Quit Pelorin"},
    {"accessibility.startRecording", "native.accessibility.startRecording", "Start recording"},
    {"accessibility.stopRecording", "native.accessibility.stopRecording", "Stop recording"},
};

std::string localeOf(const AppLocalizations* l10n) { return l10n ? l10n->localeName().toStdString() : "none"; }

EncodableValue stringsArgs(const std::vector<std::pair<std::string, std::string>>& strings) {
    EncodableMap m;
    for (const auto& [k, v] : strings) m.emplace_back(k, v);
    return EncodableValue(std::move(m));
}
}  // namespace

NativeStringsBridge& NativeStringsBridge::instance() {
    static NativeStringsBridge shared(NativeBridge::instance());
    return shared;
}

std::vector<std::pair<std::string, std::string>> NativeStringsBridge::stringsFor(const AppLocalizations* l10n) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& k : kKeys) out.emplace_back(k.key, l10n ? l10n->text(k.textId).toStdString() : k.fallback);
    return out;
}

void NativeStringsBridge::attachContext(const AppLocalizations* l10n) {
    attached_ = true;
    l10n_ = l10n;
    std::string locale = localeOf(l10n);
    if (lastLocale_ == locale) return;
    lastLocale_ = locale;
    pushStringsToNative().detach();
}

Task<void> NativeStringsBridge::pushStringsToNative() {
    if (!attached_) co_return;
    std::string locale = localeOf(l10n_);
    auto strings = stringsFor(l10n_);
    std::weak_ptr<bool> alive = alive_;
    auto r = co_await bridge_.invokeMethod("cacheLocalizedStrings", stringsArgs(strings));
    if (r) {
        Log::i(kCat, "Pushed " + std::to_string(strings.size()) + " strings to native");
        co_return;
    }
    Log::e(kCat, "Failed to push strings: " + r.error().text());
    // Forget the failed language so the next attach pushes again.
    if (!alive.expired() && lastLocale_ == locale) lastLocale_.reset();
}

}  // namespace pelorin::app
