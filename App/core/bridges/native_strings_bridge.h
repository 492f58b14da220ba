#pragma once
// Sends the native status-bar menu its six texts in the app's language ("cacheLocalizedStrings")
// whenever the language of the attached context changes. A failed push is tried again at the
// next attach.
// Threads and ownership: main thread; one shared instance for the process (tests make their own).
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/native_bridge.h"
#include "App/l10n/app_localizations.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorin::app {

class NativeStringsBridge {
public:
    explicit NativeStringsBridge(NativeBridge& bridge) : bridge_(bridge) {}
    static NativeStringsBridge& instance();

    // `l10n` is the localisation object of the context, or null when it has none.
    void attachContext(const AppLocalizations* l10n);
    Task<void> pushStringsToNative();

    // The six texts in the order they are sent.
    static std::vector<std::pair<std::string, std::string>> stringsFor(const AppLocalizations* l10n);
    const std::optional<std::string>& lastLocale() const { return lastLocale_; }

private:
    NativeBridge& bridge_;
    bool attached_ = false;
    const AppLocalizations* l10n_ = nullptr;
    std::optional<std::string> lastLocale_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
