/*
 * Covers a window with a dimmed layer and centres a card on it for subclasses to fill. present()
 * fits the overlay to its parent, places the card and raises both; from then on an event filter
 * follows the parent's size, and each resize of the overlay places the card again.
 */
#include "App/app/home/export/export_overlay.h"

#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin::app {

namespace {

class OverlayCard : public QWidget {
public:
    explicit OverlayCard(QWidget* parent) : QWidget(parent) {
        // The colours are read anew in paintEvent(), so a repaint is enough to follow the theme.
        connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = ui::themeOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The outline is centred on the path, so half a pixel of inset keeps it whole: on a card
        // 100 wide it runs from 0.5 to 99.5 and covers 0 to 100.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(shape, t.colorScheme.surfaceContainerHigh);
        p.setPen(QPen(t.colorScheme.outlineVariant, 1));
        p.drawPath(shape);
    }
};

}  // namespace

// The context may be null only when parentOverride is given.
ExportOverlay::ExportOverlay(QWidget* context, int maxCardWidth, QWidget* parentOverride)
    : QWidget(parentOverride ? parentOverride : context->window()), maxCardWidth_(maxCardWidth) {
    setAttribute(Qt::WA_NoMousePropagation);
    card_ = new OverlayCard(this);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(24, 20, 24, 20);
    cardLayout_->setSpacing(12);
    parentWidget()->installEventFilter(this);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

// Also called on a visible overlay, to fit the card to changed content.
void ExportOverlay::present() {
    setGeometry(parentWidget()->rect());
    placeCard();
    show();
    raise();
}

ExportOverlay* ExportOverlay::openIn(const QWidget* window) {
    if (!window) return nullptr;
    // Hidden overlays are skipped, such as a closed dialog that still awaits deletion.
    for (ExportOverlay* overlay : window->window()->findChildren<ExportOverlay*>())
        if (overlay->isVisible()) return overlay;
    return nullptr;
}

bool ExportOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ExportOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void ExportOverlay::placeCard() {
    // Leaves 24 pixels on each side: a window 500 wide gives a card of 452, while one 1000 wide
    // keeps a maximum of 560 and places it at x = 220.
    const int width = std::max(0, std::min(maxCardWidth_, this->width() - 48));
    // heightForWidth() is negative when nothing in the layout depends on the width; the size hint
    // serves then. The height is capped so the card stays inside the overlay.
    const int height = std::min(card_->layout()->heightForWidth(width) > 0 ? card_->layout()->heightForWidth(width)
                                                                           : card_->sizeHint().height(),
                                std::max(0, this->height() - 48));
    card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void ExportOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor scrim = ui::themeOf(this).colorScheme.scrim;
    if (!scrim.isValid()) scrim = Qt::black;
    scrim.setAlphaF(0.45);
    p.fillRect(rect(), scrim);
}

void ExportOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace pelorin::app
