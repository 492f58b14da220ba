/*
 * Lies over its parent while the countdown is active and hides otherwise. Each change the
 * controller reports runs refresh(), which sets the number, the geometry, the stacking and the
 * visibility; the constructor runs it once to take over the present state. The Cancel button only
 * calls onCancel_, so the overlay stays up until the controller reports that the countdown is no
 * longer active.
 */
#include "App/app/home/shell/countdown_overlay.h"

#include "App/app/home/recording/countdown_controller.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pelorin::app {

CountdownOverlay::CountdownOverlay(CountdownController& countdown, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), countdown_(countdown), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("countdown_overlay"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    seconds_ = new QLabel(this);
    seconds_->setObjectName(QStringLiteral("countdown_seconds"));
    seconds_->setAlignment(Qt::AlignCenter);
    QFont big = font();
    big.setPixelSize(120);
    big.setWeight(QFont::Bold);
    seconds_->setFont(big);
    seconds_->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(seconds_, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    hint_ = new QLabel(QStringLiteral("Esc to cancel"), this);
    hint_->setObjectName(QStringLiteral("countdown_hint"));
    QFont hint = font();
    hint.setPixelSize(18);
    hint_->setFont(hint);
    hint_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 178);"));
    column->addWidget(hint_, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    cancel_ = new ui::AppButton(QStringLiteral("Cancel"), [this] {
        if (onCancel_) onCancel_();
    }, this);
    cancel_->setObjectName(QStringLiteral("countdown_cancel_button"));
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(&countdown_, &ChangeNotifier::changed, this, &CountdownOverlay::refresh);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    // The overlay is in no layout of its parent, so it has to watch the parent's resize events to
    // keep covering it.
    if (parent) parent->installEventFilter(this);
    refresh();
}

void CountdownOverlay::setTexts(const QString& escToCancel, const QString& cancel) {
    hint_->setText(escToCancel);
    cancel_->setLabel(cancel);
    cancel_->setAccessibleName(cancel);
}

void CountdownOverlay::refresh() {
    const bool active = countdown_.active();
    if (active) {
        seconds_->setText(QString::number(countdown_.remainingSeconds()));
        if (parentWidget()) setGeometry(parentWidget()->rect());
        // Siblings created or raised since the last change would otherwise lie on top.
        raise();
    }
    // isVisibleTo() ignores whether the window itself is shown. isVisible() would be false in a
    // hidden window, and an overlay due to be hidden would then be skipped and reappear with the
    // window.
    if (isVisibleTo(parentWidget()) != active) setVisible(active);
}

bool CountdownOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CountdownOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& scheme = ui::themeOf(this).colorScheme;
    QColor c = scheme.scrim.isValid() ? scheme.scrim : QColor(Qt::black);
    // Replaces the alpha the theme's scrim may have, so the overlay is half transparent in every
    // theme.
    c.setAlphaF(0.5);
    p.fillRect(rect(), c);
}

}  // namespace pelorin::app
