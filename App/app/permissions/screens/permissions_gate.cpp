/*
 * Start-up runs as one coroutine: the constructor builds the widgets on the loading page and
 * detaches boot(), which awaits the permission refresh and then the stored flags before
 * showDecision() picks a page. When the onboarding ends it calls back into finishOnboarding(),
 * which shows the child by the same showChild() as a start without onboarding. boot() can be
 * resumed after the gate is gone, so it tests a weak pointer to alive_ before it uses members
 * again.
 */
#include "App/app/permissions/screens/permissions_gate.h"

#include "App/app/infrastructure/logging/log.h"
#include "App/app/permissions/screens/permissions_onboarding_screen.h"
#include "App/app/permissions/widgets/app_lifecycle.h"
#include "App/app/settings/widgets/screen_kit.h"

#include <QApplication>
#include <QVBoxLayout>

#include <exception>

namespace pelorin::app {

PermissionsGate::PermissionsGate(NativeBridge& bridge, QWidget* child, QWidget* parent, StoreOpener openStore)
    : PermissionsGate(bridge, child, {}, parent, std::move(openStore)) {}

PermissionsGate::PermissionsGate(NativeBridge& bridge, ChildBuilder buildChild, QWidget* parent, StoreOpener openStore)
    : PermissionsGate(bridge, nullptr, std::move(buildChild), parent, std::move(openStore)) {}

PermissionsGate::PermissionsGate(NativeBridge& bridge, QWidget* child, ChildBuilder buildChild, QWidget* parent,
                                 StoreOpener openStore)
    : QWidget(parent), controller_(bridge, std::move(openStore)), child_(child), buildChild_(std::move(buildChild)) {
    setObjectName(QStringLiteral("permissions_gate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    loading_ = new QWidget(stack_);
    loading_->setObjectName(QStringLiteral("permissions_gate_loading"));
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new ActivityIndicator(32, loading_), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);
    if (child_) {
        // A child built by the caller stays out of sight until the decision is made.
        child_->hide();
        // This makes the gate the parent but leaves the child out of the stack; showChild() adds
        // it later, when indexOf() returns -1.
        child_->setParent(this);
    }
    // Quit before the home page's menu exists: on the loading view and the onboarding.
    quit_ = new QShortcut(QKeySequence::Quit, this, [] { QApplication::quit(); }, Qt::WindowShortcut);
    quit_->setObjectName(QStringLiteral("permissions_gate_quit_shortcut"));
    // quit_ must exist by now, because showPage() dereferences it.
    showPage(loading_);
    connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [this] { controller_.refresh().detach(); });
    boot().detach();
}

PermissionsGate::~PermissionsGate() {
    // Expires the weak pointer held by a suspended boot(), so that a later resumption returns at
    // its next check.
    alive_.reset();
    controller_.dispose();
}

Task<void> PermissionsGate::boot() {
    std::weak_ptr<bool> alive = alive_;
    co_await controller_.refresh();
    if (alive.expired()) co_return;
    bool seen = false;
    int step = 0;
    try {
        seen = co_await controller_.getOnboardingSeen();
        if (alive.expired()) co_return;
        step = co_await controller_.getOnboardingStep();
    } catch (const std::exception& e) {
        // Flags that cannot be read must not keep the window on the loading view: the
        // recorder is usable without the walkthrough.
        Log::e("Onboarding", "Failed to read the onboarding progress", e.what());
        seen = true;
    }
    if (alive.expired()) co_return;
    showOnboarding_ = !seen;
    // With seen false and a stored step of 2 the onboarding opens at 2; once seen, the result is 0
    // whatever is stored.
    initialStep_ = showOnboarding_ ? step : 0;
    loaded_ = true;
    showDecision();
}

void PermissionsGate::showDecision() {
    if (!showOnboarding_) return showChild();
    onboarding_ = new PermissionsOnboardingScreen(controller_, initialStep_, [this] { finishOnboarding(); }, stack_);
    stack_->addWidget(onboarding_);
    showPage(onboarding_);
}

void PermissionsGate::finishOnboarding() {
    showOnboarding_ = false;
    initialStep_ = 0;
    // The child is shown first, so that removing the onboarding does not make the stack pick
    // another page. The screen is still running the callback that led here, hence deleteLater()
    // instead of an immediate delete.
    showChild();
    if (onboarding_) {
        stack_->removeWidget(onboarding_);
        onboarding_->deleteLater();
        onboarding_ = nullptr;
    }
}

void PermissionsGate::showChild() {
    if (!child_ && buildChild_) child_ = buildChild_();
    if (!child_) return;
    if (stack_->indexOf(child_) < 0) stack_->addWidget(child_);
    showPage(child_);
}

void PermissionsGate::showPage(QWidget* page) {
    stack_->setCurrentWidget(page);
    // The home page's menu answers the quit keys itself: two owners would make them ambiguous.
    quit_->setEnabled(page != child_);
}

}  // namespace pelorin::app
