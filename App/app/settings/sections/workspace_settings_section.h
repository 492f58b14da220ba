#pragma once
// The Workspace section: theme, app language, the folder behaviour after a stop or an export,
// the action bar and the close warning, and the save folder (choose, reset, open). It holds
// no state: each control shows the value its settings controller holds and writes through
// that controller; the section refreshes in place whenever the settings change.
// Threads and ownership: main thread; borrows the shared SettingsController.
#include "App/app/settings/settings_controller.h"

#include <QWidget>

namespace pelorin::ui { class AppButton; class AppIconButton; class AppToggleRow; class PlatformDropdown; class StyledLabel; }

namespace pelorin::app {

class SettingsCard;

class WorkspaceSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceSettingsSection(SettingsController& settings, QWidget* parent = nullptr);

private:
    void refresh();

    SettingsController& settings_;
    SettingsCard* themeCard_;
    SettingsCard* languageCard_;
    SettingsCard* folderCard_;
    SettingsCard* confirmationsCard_;
    SettingsCard* saveCard_;
    ui::PlatformDropdown* theme_;
    ui::PlatformDropdown* language_;
    ui::AppToggleRow* openAfterStop_;
    ui::AppToggleRow* openAfterExport_;
    ui::AppToggleRow* showActionBar_;
    ui::AppToggleRow* warnBeforeClosing_;
    ui::StyledLabel* savePath_;
    ui::AppButton* choose_;
    ui::AppButton* reset_;
    ui::AppIconButton* open_;
};

}  // namespace pelorin::app
