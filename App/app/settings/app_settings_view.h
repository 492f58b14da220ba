#pragma once
// The settings view: a navigation rail ("settings_nav_rail") of five sections, a header
// ("settings_header") with the selected section's title, description and a Close button, and
// the selected section's page below. Selecting another section discards the page of the old
// one; the view relabels in place when the language or the settings change.
// Threads and ownership: main thread; borrows the shared SettingsController; owns the page of
// the selected section.
#include "App/app/settings/settings_controller.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace pelorin::ui { class AppButton; class StyledLabel; }

namespace pelorin::app {

enum class SettingsSection { workspace, shortcuts, permissions, diagnostics, about };

class SettingsNavItem;

class AppSettingsView : public QWidget {
    Q_OBJECT
public:
    AppSettingsView(SettingsController& settings, SettingsSection initialSection, QWidget* parent = nullptr);
    SettingsSection section() const { return selected_; }
    // The owner shows the view again for `initialSection`: a different one is selected.
    void setInitialSection(SettingsSection initialSection);
    // Selects a section, as a click on its rail entry does.
    void select(SettingsSection section);
    QWidget* sectionPage() const { return page_; }

    static const std::vector<SettingsSection>& sections();
    static const char* sectionId(SettingsSection section);

private:
    void relabel();
    void showPage();

    SettingsController& settings_;
    SettingsSection initial_;
    SettingsSection selected_;
    std::vector<SettingsNavItem*> navItems_;
    ui::StyledLabel* title_;
    ui::StyledLabel* description_;
    ui::AppButton* close_;
    QWidget* pageHost_;
    QPointer<QWidget> page_;
};

}  // namespace pelorin::app
