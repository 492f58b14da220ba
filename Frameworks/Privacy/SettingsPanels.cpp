#include "Frameworks/Privacy/SettingsPanels.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace pelorin::privacy {
namespace {

struct Row {
    const char* link;
    std::vector<PanelCommand> commands;
};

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
    return {};
}

bool SettingsPanels::open(const std::string& link) {
    for (const auto& cmd : candidates(link)) {
        const QString program = QStandardPaths::findExecutable(QString::fromStdString(cmd.program));
        if (program.isEmpty()) continue;
        QStringList args;
        for (const auto& a : cmd.arguments) args << QString::fromStdString(a);
        if (QProcess::startDetached(program, args)) return true;
    }
    return false;
}

}  // namespace pelorin::privacy
