#pragma once
// The settings view, opened on one section. Until the settings screens land this is its least
// form: the section's name and a Close button that pops the route.
#include "App/app/settings/settings_controller.h"

#include <QLabel>
#include <QWidget>

namespace pelorin::app {

enum class SettingsSection { workspace, shortcuts, permissions, diagnostics, about };

class AppSettingsView : public QWidget {
    Q_OBJECT
public:
    AppSettingsView(SettingsController& settings, SettingsSection initialSection, QWidget* parent = nullptr);
    SettingsSection section() const { return section_; }

private:
    void refresh();

    SettingsController& settings_;
    SettingsSection section_;
    QLabel* heading_;
};

}  // namespace pelorin::app
