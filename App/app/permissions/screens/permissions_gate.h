#pragma once
// The gate in front of the home page: its own PermissionsController refreshes the permissions
// and reads whether onboarding was seen; a centred progress indicator shows until then, and
// the home page afterwards. Permissions are refreshed whenever the application is resumed.
// (The onboarding screen for a first run comes with the permissions screens.)
// Threads and ownership: main thread; owns the controller and the home page.
#include "App/app/permissions/permissions_controller.h"

#include <QStackedWidget>
#include <QWidget>

namespace pelorin::app {

class PermissionsGate : public QWidget {
    Q_OBJECT
public:
    PermissionsGate(NativeBridge& bridge, QWidget* child, QWidget* parent = nullptr);
    ~PermissionsGate() override;

    PermissionsController& controller() { return controller_; }
    bool ready() const { return ready_; }
    bool onboardingSeen() const { return seen_; }

private:
    Task<void> start();

    PermissionsController controller_;
    QStackedWidget* stack_;
    QWidget* loading_;
    QWidget* child_;
    bool ready_ = false;
    bool seen_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
