/*
 * Opens a desktop settings panel for a link by walking a fixed list of programs. Programs not
 * found are skipped, and the next candidate is tried only when the launcher reports that the
 * current one did not start. The result reaches the caller through a callback, with false once the
 * list is used up.
 */
#include "Frameworks/Privacy/SettingsPanels.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/ProgramLauncher.h"

#include <QStandardPaths>

namespace pelorin::privacy {
namespace {

struct Row {
    const char* link;
    std::vector<PanelCommand> commands;
};

// The order within a row is the order in which programs are tried.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = {
        {"settings:privacy",
         {{"gnome-control-center", {"privacy"}}, {"systemsettings", {}}, {"xfce4-settings-manager", {}}}},
        {"settings:privacy/ScreenCapture",
         {{"gnome-control-center", {"privacy"}}, {"systemsettings", {}}, {"xfce4-settings-manager", {}}}},
        {"settings:privacy/Camera",
         {{"gnome-control-center", {"privacy"}}, {"systemsettings", {"kcm_cameras"}}, {"xfce4-settings-manager", {}}}},
        {"settings:privacy/Microphone",
         {{"gnome-control-center", {"sound"}}, {"pavucontrol", {"--tab=4"}}, {"systemsettings", {"kcm_pulseaudio"}}}},
        {"settings:privacy/Accessibility",
         {{"gnome-control-center", {"universal-access"}}, {"systemsettings", {"kcm_access"}}, {"xfce4-accessibility-settings", {}}}},
    };
    return rows;
}

}  // namespace

std::vector<PanelCommand> SettingsPanels::candidates(const std::string& link) {
    for (const auto& row : table())
        if (link == row.link) return row.commands;
    // Links are compared whole, so an unknown anchor doesn't fall back to the general privacy
    // page.
    return {};
}

namespace {

// Starts the installed candidates from `next` on, one after the other, until one has started.
void openFrom(std::vector<PanelCommand> commands, size_t next, std::function<void(bool)> opened) {
    for (; next < commands.size(); ++next) {
        const QString program = QStandardPaths::findExecutable(QString::fromStdString(commands[next].program));
        if (program.isEmpty()) continue;
        const PanelCommand& command = commands[next];
        // The list and callback are captured by copy: the lambda may outlive this call, and
        // `command` below still refers to the local list. For the Microphone link, if pavucontrol
        // at index 1 fails to start, the search resumes at index 2 with systemsettings.
        auto settled = [commands, next, opened](bool started) {
            if (started) return opened(true);
            openFrom(commands, next + 1, opened);
        };
        foundation::ProgramLauncher::start(program.toStdString(), command.arguments, std::move(settled));
        return;
    }
    // An empty list from an unknown link also ends here. Posting keeps the callback from running
    // inside open().
    foundation::MainQueue::async([opened = std::move(opened)] { opened(false); });
}

}  // namespace

void SettingsPanels::open(const std::string& link, std::function<void(bool)> opened) {
    openFrom(candidates(link), 0, std::move(opened));
}

}  // namespace pelorin::privacy
