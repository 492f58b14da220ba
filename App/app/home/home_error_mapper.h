#pragma once
// Turns an error code of the home screen into the text the toolbar shows and, for the four
// permission errors, an "Open Settings" action for the matching system settings pane.
// Threads and ownership: pure functions; UI thread (the callback runs when the action is pressed).
#include "App/l10n/app_localizations.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace pelorin::app {

struct ToolbarMessageAction {
    QString label;
    std::function<void()> onPressed;
};

struct HomeErrorPresentation {
    std::optional<QString> message;
    std::optional<ToolbarMessageAction> action;
};

class HomeErrorMapper {
public:
    using OpenSettings = std::function<void(const std::string& pane)>;

    // The code's text in the app's language; an unknown code is its own message.
    static HomeErrorPresentation map(const AppLocalizations& l10n, const std::optional<QString>& code,
                                     OpenSettings openSettings);

    // The id of the code's text; none for a code without one.
    static std::optional<std::string> textId(const QString& code);

    // As map(), with the error's detail message joined to a text that ends in ": " (the
    // dangling ": " is dropped when there is no detail). Without a code the detail is shown.
    static HomeErrorPresentation mapWithDetail(const AppLocalizations& l10n, const std::optional<QString>& code,
                                               const std::optional<QString>& detail, OpenSettings openSettings);
};

}  // namespace pelorin::app
