/*
 * Paints the recording pill and turns mouse presses into a stop request or a window drag.
 * setState() selects which parts are visible through three opacities and runs the matching timer:
 * a one-second tick that polls elapsedProvider while recording, or the spinner while stopping.
 * Layout rectangles are kept with y up and are flipped at the two borders with Qt, painting and
 * mouse input. The panel class is the top-level window that keeps the view at its full size.
 */
#include "Runner/Overlays/Indicator/RecordingIndicatorView.h"

#include "Runner/Overlays/OverlayWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <cmath>

namespace pelorin {

namespace {
const QColor kSystemRed(255, 59, 48);
}

RecordingIndicatorView::RecordingIndicatorView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recording_indicator_view"));
    setAccessibleName(QStringLiteral("Recording indicator"));
    // Twelve steps of 80 ms make one turn of the spinner take 960 ms.
    spinner_.setInterval(80);
    QObject::connect(&spinner_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        update();
    });
    tap_.setDuration(150);
    tap_.setEasingCurve(QEasingCurve::InOutQuad);
    // The dot shrinks to 85 percent at the midpoint, 75 ms in, and is back at full size at the
    // end.
    tap_.setKeyValueAt(0, 1.0);
    tap_.setKeyValueAt(0.5, 0.85);
    tap_.setKeyValueAt(1, 1.0);
    QObject::connect(&tap_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        dotScale_ = v.toDouble();
        update();
    });
}

RecordingIndicatorView::~RecordingIndicatorView() { stopTicking(); }

void RecordingIndicatorView::setState(IndicatorState state) {
    state_ = state;
    applyState();
}

void RecordingIndicatorView::applyState() {
    switch (state_) {
    case IndicatorState::recording:
        // Entering this state again replaces the tick timer, so the seconds are counted anew from
        // that moment and the text is refreshed.
        startTicking();
        elapsedOpacity_ = 1, stoppingOpacity_ = 0, dotOpacity_ = 1;
        spinner_.stop();
        break;
    case IndicatorState::stopping:
        stopTicking();
        elapsedOpacity_ = 0, stoppingOpacity_ = 1, dotOpacity_ = 0;
        spinner_.start();
        break;
    case IndicatorState::hidden:
        stopTicking();
        elapsedOpacity_ = 0, stoppingOpacity_ = 0, dotOpacity_ = 0;
        spinner_.stop();
        break;
    }
    update();
}

void RecordingIndicatorView::startTicking() {
    // Drops a timer left from an earlier call, so that there is at most one ticking.
    stopTicking();
    tickTimer_ = new QTimer(this);
    tickTimer_->setInterval(1000);
    // A coarse timer may fire early and show the previous second, one behind the toolbar.
    tickTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(tickTimer_, &QTimer::timeout, this, [this] { refreshElapsedText(); });
    tickTimer_->start();
    // The first timeout is a second away; without this call the old text would show until then.
    refreshElapsedText();
}

void RecordingIndicatorView::stopTicking() {
    if (!tickTimer_) return;
    tickTimer_->stop();
    // Deletion is deferred, which allows a stop from within the timer's own timeout. Clearing the
    // pointer makes a second stop harmless and isTicking() false at once.
    tickTimer_->deleteLater();
    tickTimer_ = nullptr;
}

void RecordingIndicatorView::refreshElapsedText() {
    QString text = elapsedProvider ? QString::fromStdString(elapsedProvider()) : QString();
    // Without a provider the text becomes empty. An unchanged text causes no repaint.
    if (text != elapsedText_) {
        elapsedText_ = text;
        update();
    }
}

gfx::Rect RecordingIndicatorView::dotFrame() const {
    // Centred vertically: at the panel's height of 42 the dot spans 12 to 32 across and 11 to 31
    // up.
    return {12, (height() - 20) / 2.0, 20, 20};
}

gfx::Rect RecordingIndicatorView::dotHitRect() const {
    gfx::Rect d = dotFrame();
    // Ten points are added on each side, so at height 42 the target runs from 2 to 42 across and
    // from 1 to 41 up.
    return {d.x - 10, d.y - 10, d.width + 20, d.height + 20};
}

void RecordingIndicatorView::playTapPulse() {
    // A running animation ignores start(), so a quick second press has to stop it first to replay
    // the pulse.
    tap_.stop();
    tap_.start();
}

void RecordingIndicatorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    // Converts a y-up rectangle to the painter's y-down space: the new top is the height less the
    // rectangle's upper edge.
    auto flip = [h](const gfx::Rect& r) { return QRectF(r.x, h - r.y - r.height, r.width, r.height); };

    QColor bg = palette().color(QPalette::Window);
    bg.setAlphaF(0.95);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    p.fillPath(pill, bg);

    if (dotOpacity_ > 0) {
        p.save();
        p.setOpacity(dotOpacity_);
        QRectF dot = flip(dotFrame());
        // Moving the dot's centre to the origin and back makes it shrink in place; scaling alone
        // would pull it towards the view's corner.
        p.translate(dot.center());
        p.scale(dotScale_, dotScale_);
        p.translate(-dot.center());
        p.setPen(Qt::NoPen);
        p.setBrush(kSystemRed);
        p.drawEllipse(dot);
        p.setBrush(Qt::white);
        // The 8-point square sits 6 points in from each side of the 20-point dot and scales along
        // with it.
        p.drawRoundedRect(QRectF(dot.x() + 6, dot.y() + 6, 8, 8), 1.5, 1.5);
        p.restore();
    }

    QFont font = this->font();
    font.setPixelSize(15);
    if (elapsedOpacity_ > 0) {
        font.setWeight(QFont::DemiBold);
        font.setStyleHint(QFont::Monospace);
        p.setFont(font);
        p.setOpacity(elapsedOpacity_);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(flip({42, (h - 17) / 2, w - 42 - 12, 17}), Qt::AlignLeft | Qt::AlignVCenter, elapsedText_);
    }
    if (stoppingOpacity_ > 0) {
        font.setWeight(QFont::Medium);
        p.setFont(font);
        p.setOpacity(stoppingOpacity_);
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55);
        p.setPen(secondary);
        p.drawText(flip({38, (h - 17) / 2, w - 38 - 10, 17}), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Stopping..."));
    }
    if (spinner_.isActive()) {
        // The "Stopping..." text may have left its own opacity on the painter.
        p.setOpacity(1);
        QRectF box = flip({12, (h - 18) / 2, 18, 18});
        QColor c = palette().color(QPalette::WindowText);
        for (int i = 0; i < 12; ++i) {
            double a = (i * 30.0) * M_PI / 180.0;
            // The spoke just behind spinnerStep_ is fully opaque and the one at spinnerStep_ is
            // faintest at 0.15. At step 0 these are spokes 11 and 0; each step moves the bright
            // spoke 30 degrees clockwise.
            c.setAlphaF(0.15 + 0.85 * (((i - spinnerStep_ + 12) % 12) / 11.0));
            p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
            QPointF ctr = box.center();
            // Spokes run from radius 4.5 to 8; the round cap adds 0.9, which still fits the
            // 18-point box.
            p.drawLine(ctr + QPointF(std::cos(a), std::sin(a)) * 4.5, ctr + QPointF(std::cos(a), std::sin(a)) * 8);
        }
    }
}

void RecordingIndicatorView::mousePressEvent(QMouseEvent* e) {
    if (state_ != IndicatorState::recording) return;  // neither acted on nor passed on
    QPointF pos = e->position();
    // Mouse positions count down from the top, so y is flipped before it is compared with the y-up
    // hit rectangle.
    gfx::Point at{pos.x(), height() - pos.y()};
    gfx::Rect hit = dotHitRect();
    if (at.x >= hit.minX() && at.x <= hit.maxX() && at.y >= hit.minY() && at.y <= hit.maxY()) {
        playTapPulse();
        if (onStopTapped) onStopTapped();
        return;
    }
    // The grab point is kept relative to the window's corner. With the window at (400, 300) and a
    // press at (500, 320) the offset is (100, 20); moving to (530, 310) then puts the window at
    // (430, 290).
    if (movable && e->button() == Qt::LeftButton)
        dragOffset_ = e->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void RecordingIndicatorView::mouseMoveEvent(QMouseEvent* e) {
    // A press on the dot sets no offset and so starts no drag. movable is read again because
    // pinning can change while the button is held.
    if (!dragOffset_ || !movable || !(e->buttons() & Qt::LeftButton)) return;
    window()->move(e->globalPosition().toPoint() - *dragOffset_);
}

void RecordingIndicatorView::mouseReleaseEvent(QMouseEvent*) {
    dragOffset_.reset();
}

// The view is a child of the panel, and Qt deletes it with the panel.
RecordingIndicatorPanel::RecordingIndicatorPanel() : view_(new RecordingIndicatorView(this)) {
    setObjectName(QStringLiteral("recording_indicator"));
    setWindowTitle(QStringLiteral("Pelorin Recording"));
    prepareOverlayWindow(this, OverlayWindowStyle{OverlayLevel::status, false, false});
}

void RecordingIndicatorPanel::resizeEvent(QResizeEvent* e) {
    view_->setGeometry(0, 0, e->size().width(), e->size().height());
    if (!overlaysHaveTranslucency()) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(0, 0, e->size().width(), e->size().height()), e->size().height() / 2.0,
                            e->size().height() / 2.0);
        // Without translucency the corners outside the pill could not be see-through, so the
        // window is cut to its shape, anew for each size.
        setMask(QRegion(pill.toFillPolygon().toPolygon()));
    }
}

}  // namespace pelorin
