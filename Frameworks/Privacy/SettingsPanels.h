#pragma once
// The desktop's own settings panels for the privacy panes. A pane link ("settings:privacy" or
// "settings:privacy/<Anchor>", Anchor one of ScreenCapture, Camera, Microphone, Accessibility)
// maps to a fixed table of panel programs; the first one installed (found in PATH) is started
// detached with its fixed arguments. Nothing outside the table is ever run, and a link outside
// the table opens nothing. Main thread.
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
    // Starts the first installed candidate; false when the link is unknown or none is installed.
    static bool open(const std::string& link);
};

}  // namespace pelorin::privacy
