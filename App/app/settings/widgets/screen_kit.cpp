/*
 * Implements small painted widgets and two helpers that control when a callback runs. The widgets
 * look up theme colours while painting and keep no copy of them, so a theme change needs just a
 * repaint, which most of them tie to ThemeHost's signal. watchRelabel() attaches a watcher to a
 * widget that runs its callback on first show and on later refreshes from the root. CoalescedCall
 * folds a burst of requests into one run on the event loop. Both helpers are QObject children and
 * end with their parent.
 */
#include "App/app/settings/widgets/screen_kit.h"

#include "App/app/shell/platform_app.h"
#include "App/ui/theme/colour.h"
#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace pelorin::app {

ActivityIndicator::ActivityIndicator(int size, QWidget* parent, std::optional<QColor> colour)
    : QWidget(parent), size_(size), colour_(colour) {
    setObjectName(QStringLiteral("activity_indicator"));
    setFixedSize(size, size);
}

void ActivityIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can receive further show events while already visible, for instance when its window
    // is restored; this keeps a second animation from starting.
    if (spin_) return;
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    // 0 and 360 degrees are the same position, so the endless loop repeats without a jump, one
    // turn per second.
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
    spin_->start();
}

void ActivityIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The animation exists only while the indicator is shown, so a hidden one causes no timer
    // work. Clearing the pointer at once lets a quick re-show start a new animation before the old
    // one is deleted.
    if (spin_) spin_->deleteLater();
    spin_ = nullptr;
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Size 16 gives the minimum of 2 pixels, size 40 gives 4. The box is inset by a full stroke
    // because the pen extends half its width beyond the line.
    const double stroke = std::max(2.0, size_ / 10.0);
    QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QColor c = colour_.value_or(ui::themeOf(this).colorScheme.primary);
    p.setPen(QPen(ui::withOpacity(c, 0.15), stroke));
    p.drawEllipse(box);
    p.setPen(QPen(c, stroke, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree, anticlockwise when positive: the negated angle
    // turns the arc clockwise, and 100 * 16 is a span of 100 degrees.
    p.drawArc(box, int(-angle_ * 16), 100 * 16);
}

IconView::IconView(ui::AppIcon icon, int size, QWidget* parent, std::optional<QColor> colour)
    : QWidget(parent), icon_(std::move(icon)), size_(size), colour_(colour) {
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, so an icon placed on a clickable row does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void IconView::setIcon(ui::AppIcon icon) {
    icon_ = std::move(icon);
    update();
}

void IconView::setColour(std::optional<QColor> colour) {
    colour_ = colour;
    update();
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintIcon(p, icon_, QRectF(rect()), colour_.value_or(ui::themeOf(this).colorScheme.primary));
}

Divider::Divider(Qt::Orientation orientation, QWidget* parent, double opacity)
    : QWidget(parent), orientation_(orientation), opacity_(opacity) {
    // Only the thickness is fixed; the layout decides the length.
    if (orientation == Qt::Horizontal) setFixedHeight(1);
    else setFixedWidth(1);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::withOpacity(ui::appTokensOf(this).border, opacity_));
}

RoundedBox::RoundedBox(ColourFn fill, double radius, QWidget* parent, ColourFn border)
    : QWidget(parent), fill_(std::move(fill)), border_(std::move(border)), radius_(radius) {
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void RoundedBox::setFill(ColourFn fill) {
    fill_ = std::move(fill);
    update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its line, so the half-pixel inset makes the outline fill whole
    // pixels: at width 100 it runs from 0.5 to 99.5 and stays inside the widget.
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An empty border function means no outline, and an empty fill function a transparent box.
    p.setPen(border_ ? QPen(border_(this), 1) : QPen(Qt::NoPen));
    p.setBrush(fill_ ? fill_(this) : QColor(Qt::transparent));
    p.drawRoundedRect(box, radius_, radius_);
}

Pill::Pill(const QString& label, RoundedBox::ColourFn background, RoundedBox::ColourFn foreground, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pill"));
    set(label, std::move(background), std::move(foreground));
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

// Both colour functions must be callable, since paintEvent() calls them without a check.
void Pill::set(const QString& label, RoundedBox::ColourFn background, RoundedBox::ColourFn foreground) {
    label_ = label;
    background_ = std::move(background);
    foreground_ = std::move(foreground);
    setAccessibleName(label);
    // The size hint depends on the label, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// Shared by sizeHint() and paintEvent(), so the text is measured in the font it is drawn with.
QFont Pill::labelFont() const {
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

QSize Pill::sizeHint() const {
    QFontMetrics fm(labelFont());
    // A label measuring 40 x 14 gives a pill of 60 x 26, whose ends are then drawn with a radius
    // of 13.
    return {fm.horizontalAdvance(label_) + 20, fm.height() + 12};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(background_(this));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(foreground_(this));
    p.setFont(labelFont());
    p.drawText(rect(), Qt::AlignCenter, label_);
}

Pill* grantedBadge(const QString& label, QWidget* parent) {
    return new Pill(label, [](const QWidget* w) { return ui::appTokensOf(w).success.background; },
                    [](const QWidget* w) { return ui::appTokensOf(w).success.foreground; }, parent);
}

const AppLocalizations& textsOf(const QWidget* widget) { return PlatformApp::l10nOf(widget); }

namespace {
class RelabelWatch : public QObject {
public:
    // The watched widget is also the parent, so the watcher needs no other owner and is deleted
    // with it.
    RelabelWatch(QWidget* widget, std::function<void()> relabel) : QObject(widget), relabel_(std::move(relabel)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Binding waits for the first show, when the widget normally sits below its root. It
        // happens once: if no PlatformApp is found then, relabel_ still runs this time but is not
        // connected to later refreshes.
        if (event->type() == QEvent::Show && !bound_) {
            bound_ = true;
            if (auto* app = PlatformApp::of(static_cast<QWidget*>(watched)))
                connect(app, &PlatformApp::refreshRequested, this, [this] { relabel_(); });
            relabel_();
        }
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }

private:
    std::function<void()> relabel_;
    bool bound_ = false;
};
}  // namespace

void watchRelabel(QWidget* widget, std::function<void()> relabel) { new RelabelWatch(widget, std::move(relabel)); }

CoalescedCall::CoalescedCall(QObject* owner, std::function<void()> fn) : QObject(owner), fn_(std::move(fn)) {}

void CoalescedCall::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call, so a request made from inside fn_ schedules another run and is
        // not lost.
        pending_ = false;
        fn_();
    });
}

}  // namespace pelorin::app
