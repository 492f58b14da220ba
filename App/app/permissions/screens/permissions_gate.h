#pragma once
// The screen in front of the home page. At start-up it refreshes the permissions once and
// reads the onboarding flags, showing a centred activity indicator meanwhile; then it shows
// the first-run onboarding (resumed at its stored step) when the onboarding was never
// finished, and the home page otherwise. Which permissions are granted never enters that
// choice. Finishing the onboarding swaps the home page in, in place. The home page is built
// only when it is first shown. Permissions are refreshed whenever the application is resumed.
// Until the home page (whose menu carries Quit) is shown, the platform's quit keys quit here.
//
// Threads and ownership: main thread. The gate owns its PermissionsController (handed to the
// onboarding, which does not own it), the onboarding screen while it is shown, and the home
// page once built.
#include "App/app/permissions/permissions_controller.h"
#include "App/app/permissions/screens/permissions_onboarding_screen.h"

#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

namespace pelorin::app {

class PermissionsGate : public QWidget {
    Q_OBJECT
public:
    using ChildBuilder = std::function<QWidget*()>;
    // `child` is built by its caller; `buildChild` builds it when the gate first shows it.
    PermissionsGate(NativeBridge& bridge, QWidget* child, QWidget* parent = nullptr,
                    StoreOpener openStore = sharedStoreOpener());
    PermissionsGate(NativeBridge& bridge, ChildBuilder buildChild, QWidget* parent = nullptr,
                    StoreOpener openStore = sharedStoreOpener());
    ~PermissionsGate() override;

    PermissionsController& controller() { return controller_; }
    // The stored flags were read and the decision made.
    bool ready() const { return loaded_; }
    bool onboardingSeen() const { return loaded_ && !showOnboarding_; }
    bool showsOnboarding() const { return showOnboarding_; }
    int initialStep() const { return initialStep_; }
    PermissionsOnboardingScreen* onboarding() const { return onboarding_; }
    // The home page, once built.
    QWidget* child() const { return child_; }

private:
    PermissionsGate(NativeBridge& bridge, QWidget* child, ChildBuilder buildChild, QWidget* parent, StoreOpener openStore);
    Task<void> boot();
    void showDecision();
    void finishOnboarding();
    void showChild();
    void showPage(QWidget* page);

    PermissionsController controller_;
    QStackedWidget* stack_;
    QWidget* loading_;
    QShortcut* quit_;
    QPointer<QWidget> child_;
    ChildBuilder buildChild_;
    QPointer<PermissionsOnboardingScreen> onboarding_;
    bool loaded_ = false;
    bool showOnboarding_ = false;
    int initialStep_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
