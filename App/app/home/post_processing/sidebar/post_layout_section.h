/*
 * Declares a sidebar section whose controls are built once and then refilled through showValues.
 */
#pragma once
// PostLayoutSection: canvas aspect, fit mode, padding and rounded corners.
#include "App/app/home/post_processing/sidebar/post_sidebar_model.h"

#include <QWidget>

namespace pelorin::ui {
class AppSegmented;
class PlatformDropdown;
}  // namespace pelorin::ui

namespace pelorin::app {

class AppLocalizations;
class SidebarSlider;

class PostLayoutSection : public QWidget, public PostSidebarSection {
    Q_OBJECT
public:
    PostLayoutSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks, QWidget* parent);
    void showValues(const PostSidebarValues& v) override;

private:
    const AppLocalizations& l10n_;
    // Held by reference, so the caller's callbacks must outlive the section; the sidebar passes
    // its own member, not a temporary.
    const PostSidebarCallbacks& callbacks_;
    ui::PlatformDropdown* aspect_;
    ui::AppSegmented* fit_;
    SidebarSlider* padding_;
    SidebarSlider* corners_;
};

}  // namespace pelorin::app
