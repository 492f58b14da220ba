#pragma once
// One permission of an onboarding step: an icon tile, the title above the subtitle, and at
// the end either the green "Granted" pill (the tile turns green with a check mark) or the
// row's buttons: the outlined secondary one, when there is one, then the filled primary one.
// The switch between the two scales in over 280 ms.
#include "App/ui/platform/widgets/app_icon.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace pelorin::ui { class AppButton; }

namespace pelorin::app {

class IconView;
class Pill;
class RoundedBox;

struct OnboardingRowContent {
    QString id;  // "screenRecording", "microphone", "camera", "accessibility"
    ui::AppIcon icon;
    QString title;
    QString subtitle;
    QString primaryLabel;
    QString primaryId;
    std::function<void()> onPrimary;
    std::optional<QString> secondaryLabel;
    QString secondaryId;
    std::function<void()> onSecondary;
};

class OnboardingPermissionRow : public QWidget {
    Q_OBJECT
public:
    OnboardingPermissionRow(OnboardingRowContent content, bool granted, QWidget* parent = nullptr);
    void setGranted(bool granted);
    bool granted() const { return granted_; }
    QWidget* grantedPill() const;
    QWidget* buttons() const { return buttons_; }

private:
    void applyGranted(bool animate);

    bool granted_;
    RoundedBox* tile_;
    IconView* icon_;
    ui::AppIcon rowIcon_;
    QWidget* end_;
    Pill* pill_;
    QWidget* buttons_;
    QPointer<QVariantAnimation> swap_;
};

}  // namespace pelorin::app
