#pragma once
// The header row of the permissions page: the title "Permissions" with a 16 px progress
// indicator while loading, and the "Refresh Status" button ("permissions-refresh"), disabled
// when no refresh action is given.
#include <QWidget>

#include <functional>

namespace pelorin::ui { class AppButton; class StyledLabel; }

namespace pelorin::app {

class ActivityIndicator;

class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(bool isLoading, std::function<void()> onRefresh, QWidget* parent = nullptr);
    void setState(bool isLoading, std::function<void()> onRefresh);
    void relabel();
    ui::AppButton* refreshButton() const { return refresh_; }
    bool showsIndicator() const;

private:
    ui::StyledLabel* title_;
    ActivityIndicator* indicator_;
    ui::AppButton* refresh_;
};

}  // namespace pelorin::app
