#pragma once
// The onboarding's step rail: four items, each an icon above a label, joined by short
// connector lines. The current item is tinted, its icon in the primary colour and scaled to
// 1.08 (over 200 ms); a done step other than Welcome carries a green check badge that pops in
// (350 ms, elastic) each time it is shown anew. A click selects the item's step.
#include "App/ui/platform/widgets/app_icon.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace pelorin::app {

class OnboardingRailItem : public QWidget {
    Q_OBJECT
public:
    OnboardingRailItem(int index, ui::AppIcon icon, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    // Shows or hides the badge; `pop` replays the pop-in of a shown badge.
    void setBadge(bool shown, bool pop);
    bool showsBadge() const { return badge_; }
    std::function<void(int)> onClicked;
    QSize sizeHint() const override;
    // The tint behind the current item: wide enough for its label in bold.
    QRectF pillRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont labelFont(bool bold) const;
    QPointer<QVariantAnimation> animate(double from, double to, int ms, QEasingCurve curve, double* target);

    int index_;
    ui::AppIcon icon_;
    QString label_;
    bool current_ = false;
    bool badge_ = false;
    double scale_ = 1.0;
    double tint_ = 0.0;
    double badgeScale_ = 0.0;
    QPointer<QVariantAnimation> scaleAnim_, tintAnim_, badgeAnim_;
};

class OnboardingStepRail : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingStepRail(QWidget* parent = nullptr);
    void setLabels(const QStringList& labels);
    void setCurrent(int step);
    // Badges of the done steps (Welcome never shows one); `pop` replays every shown badge.
    void setDone(const std::vector<bool>& done, bool pop);
    OnboardingRailItem* item(int step) const { return items_.at(step); }
    std::function<void(int)> onSelect;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<OnboardingRailItem*> items_;
};

}  // namespace pelorin::app
