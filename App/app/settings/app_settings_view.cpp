#include "App/app/settings/app_settings_view.h"

#include "App/app/shell/platform_app.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {
const char* sectionTextId(SettingsSection s) {
    switch (s) {
    case SettingsSection::workspace: return "settings.section.workspace";
    case SettingsSection::shortcuts: return "settings.section.shortcuts";
    case SettingsSection::permissions: return "settings.section.permissions";
    case SettingsSection::diagnostics: return "settings.section.diagnostics";
    case SettingsSection::about: return "settings.section.about";
    }
    return "settings.section.workspace";
}
}  // namespace

AppSettingsView::AppSettingsView(SettingsController& settings, SettingsSection initialSection, QWidget* parent)
    : QWidget(parent), settings_(settings), section_(initialSection) {
    setObjectName(QStringLiteral("settings_view"));
    auto* layout = new QVBoxLayout(this);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("settings_section_title"));
    layout->addWidget(heading_);
    layout->addStretch();
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("settings_close_button"));
    close->setAccessibleName(QStringLiteral("settings_close_button"));
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* app = PlatformApp::of(this)) app->pop();
    });
    if (auto* app = PlatformApp::of(parent)) connect(app, &PlatformApp::refreshRequested, this, &AppSettingsView::refresh);
    refresh();
}

void AppSettingsView::refresh() {
    const auto& l10n = PlatformApp::l10nOf(this);
    heading_->setText(l10n.text(sectionTextId(section_)));
    if (auto* close = findChild<QPushButton*>(QStringLiteral("settings_close_button"))) close->setText(l10n.text("common.close"));
}

}  // namespace pelorin::app
