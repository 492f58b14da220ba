#pragma once
// The desktop's own settings panels for the privacy panes. A pane link ("settings:privacy" or
// "settings:privacy/<Anchor>", Anchor one of ScreenCapture, Camera, Microphone, Accessibility)
// maps to a fixed table of panel programs; the installed ones (found in PATH) are started in
// order with their fixed arguments until one has started. Nothing outside the table is ever run,
// and a link outside the table opens nothing. Main thread.
#include <functional>
#include <string>
#include <vector>

namespace pelorin::privacy {

struct PanelCommand {
    std::string program;
    std::vector<std::string> arguments;
    bool operator==(const PanelCommand&) const = default;
};

struct SettingsPanels {
    static constexpr const char* kPrivacyPage = "settings:privacy";

    // The table's candidates for a link, in order of preference; empty for a link outside it.
    static std::vector<PanelCommand> candidates(const std::string& link);
    // Starts the first installed candidate that starts; `opened` is called once, later, on the
    // main thread: false when the link is unknown or no candidate is installed or starts.
    static void open(const std::string& link, std::function<void(bool opened)> opened);
};

}  // namespace pelorin::privacy
