#pragma once
// PostProcessingSidebar: a rail of three tabs (Layout, Effects, Export) and the selected tab's
// header and sections. While not `enabled` the header and content ignore the pointer and lie
// under a veil of the panel's surface at 55 % (so they show at 45 %); the veil is a plain
// widget on top, painted with everything else, so what lies under it is never a stale
// picture. The rail stays usable. The selected tab is its only state.
// Threads and ownership: main thread; owns its sections; the callbacks are copied in.
#include "App/app/home/post_processing/sidebar/post_sidebar_model.h"

#include <QWidget>

#include <vector>

class QStackedWidget;

namespace pelorin::ui {
class StyledLabel;
}

namespace pelorin::app {

class AppLocalizations;
class RailItem;

class PostProcessingSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDisabledOpacity = 0.45;

    PostProcessingSidebar(const AppLocalizations& l10n, PostSidebarCallbacks callbacks, QWidget* parent = nullptr);

    void showValues(const PostSidebarValues& values);
    // Builds the texts again in another language; the selected tab stays.
    void relabel(const AppLocalizations& l10n);
    void selectTab(int index);
    int selectedTab() const { return tab_; }
    const PostSidebarValues& values() const { return values_; }
    QWidget* content() const { return body_; }

private:
    void buildSections(const AppLocalizations& l10n);
    void showTab();

    PostSidebarCallbacks callbacks_;
    PostSidebarValues values_;
    int tab_ = 0;
    const AppLocalizations* l10n_;
    std::vector<RailItem*> tabs_;
    QWidget* body_;
    QWidget* veil_;
    ui::StyledLabel* header_;
    QStackedWidget* pages_;
    std::vector<PostSidebarSection*> sections_;
};

}  // namespace pelorin::app
