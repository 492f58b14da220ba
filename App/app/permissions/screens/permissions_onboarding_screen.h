#pragma once
// The first-run walkthrough of the four permissions: a step rail, a pager of four step pages
// (Welcome, Screen Recording, Mic + Camera, Accessibility) and a bottom bar with Back and
// Next (or "Let’s Record! 🚀" on the last step). Every step can be reached at any time and
// nothing is enforced; the step shown is stored on every change so that a restart resumes
// there, and finishing stores the seen flag, removes the stored step and calls onFinished.
// While the controller refreshes, one centred activity indicator replaces everything.
//
// Threads and ownership: main thread. The controller belongs to the gate; the screen owns its
// widgets, the pager and pulse animations, and its two skip flags (never stored).
#include "App/app/permissions/permissions_controller.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QStackedWidget;
class QVariantAnimation;

namespace pelorin::ui { class AppButton; }

namespace pelorin::app {

class OnboardingPermissionRow;
class OnboardingStepRail;

class PermissionsOnboardingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStepCount = 4;
    static constexpr int kPageAnimationMs = 400;

    PermissionsOnboardingScreen(PermissionsController& controller, int initialStep, std::function<void()> onFinished,
                                QWidget* parent = nullptr);
    ~PermissionsOnboardingScreen() override;

    int currentStep() const { return step_; }
    bool micCameraSkipped() const { return micCameraSkipped_; }
    bool accessibilitySkipped() const { return accessibilitySkipped_; }
    bool isStepDone(int index) const;
    static bool isStepDone(int index, const PermissionStatusSnapshot& snapshot, bool micCameraSkipped,
                           bool accessibilitySkipped);
    // Moves the pager to `step` with the page animation (each page passed becomes current).
    void goToStep(int step);
    double pulseValue() const { return pulse_; }
    QWidget* currentPage() const;

private:
    void buildPages();
    QWidget* buildPage(int index);
    QWidget* buildWelcome();
    QWidget* buildScreenRecording();
    QWidget* buildMicCamera();
    QWidget* buildAccessibility();
    void relabel();
    void pointChevrons();
    void refresh();
    void showStep(int step);
    void updateBottomBar();
    void finish();
    Task<void> finishSteps();

    PermissionsController& controller_;
    std::function<void()> onFinished_;
    int step_;
    bool micCameraSkipped_ = false;
    bool accessibilitySkipped_ = false;
    bool wasLoading_ = false;
    bool finishing_ = false;
    double pulse_ = 0;

    QStackedWidget* outer_;
    QWidget* loading_;
    QWidget* content_;
    OnboardingStepRail* rail_;
    QStackedWidget* pager_;
    QWidget* backSpace_;
    ui::AppButton* back_;
    QWidget* nextHolder_;
    ui::AppButton* next_;
    ui::AppButton* finishButton_;
    std::array<std::vector<OnboardingPermissionRow*>, kStepCount> rows_;
    QWidget* restartBox_ = nullptr;
    QPointer<QVariantAnimation> pageAnimation_;
    QPointer<QVariantAnimation> pulseAnimation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
