/*
 * Draws and drives the panel around the record button. The owner feeds it through setState,
 * setCountdownActive and setTexts; the first two return early or skip work when nothing changed,
 * and the flags they store decide which child is shown, enabled or repainted. A click travels the
 * other way, through the button to the callback given at construction, and changes no state here:
 * the panel shows a recording once setState reports it. Colours and fonts are looked up from the
 * theme while painting, except those of the title and the busy layer, which the constructor's
 * restyle step sets again at each theme change.
 */
#include "App/app/home/shell/hero_panel.h"

#include "App/app/home/shell/home_glyphs.h"
#include "App/ui/theme/theme_host.h"

#include <QLabel>
#include <QImage>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

// Scales the alpha the colour already has instead of replacing it, so a translucent theme colour
// stays proportionally lighter: alpha 0.5 with a factor of 0.2 gives 0.1.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(c.alphaF() * a);
    return c;
}

// The 64-pixel state icon: a filled circle while recording, else a video camera.
class HeroIcon : public QWidget {
public:
    explicit HeroIcon(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }
    // A plain field that triggers no repaint: whoever sets it calls update() afterwards, as
    // HeroPanel::setState does.
    bool recording = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = ui::themeOf(this);
        if (recording) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.colorScheme.error);
            p.drawEllipse(QRectF(4, 4, 56, 56));
        } else {
            paintHomeGlyph(p, HomeGlyph::videoCamera, QRectF(rect()), theme.colorScheme.primary);
        }
    }
};

}  // namespace

void GridPainter::paint(QPainter& p, const QSize& size, const QColor& line) {
    // One 40x40 cell (its top row and left column; the corner, where two lines cross, takes
    // the colour twice) tiled over the area: a line at a time through the pen costs ten times
    // as much, and the grid is repainted at every frame of a theme switch.
    QImage cell(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the two lines are drawn.
    cell.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is used as a brush.
        QPainter c(&cell);
        c.fillRect(QRect(0, 0, 40, 1), line);
        c.fillRect(QRect(0, 0, 1, 40), line);
    }
    p.save();
    p.setBrushOrigin(0, 0);
    p.fillRect(QRect(QPoint(0, 0), size), QBrush(cell));
    p.restore();
}

// ---- HeroRecordButton

HeroRecordButton::HeroRecordButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void HeroRecordButton::setRecording(bool recording) {
    if (recording_ == recording) return;
    recording_ = recording;
    update();
}

// Shared by sizeHint and paintEvent, so the width measured is the width drawn.
QFont HeroRecordButton::labelFont() const {
    QFont f = ui::appTypographyOf(this).button.font(font());
    f.setBold(true);
    return f;
}

QSize HeroRecordButton::sizeHint() const {
    QFontMetrics fm(labelFont());
    // Padding 24, icon 18, gap 8, text, padding 24. A label 120 wide and 20 high gives 194 x 44.
    return {24 + 18 + 8 + fm.horizontalAdvance(text()) + 24, std::max(18, fm.height()) + 24};
}

QColor HeroRecordButton::fill() const {
    const auto& scheme = ui::themeOf(this).colorScheme;
    QColor c = recording_ ? scheme.error : scheme.primary;
    if (!isEnabled()) c = withAlpha(c, 0.38);
    return c;
}

void HeroRecordButton::paintEvent(QPaintEvent*) {
    const auto& scheme = ui::themeOf(this).colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = fill();
    if (isDown()) bg = bg.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    QColor fg = recording_ ? scheme.onError : scheme.onPrimary;
    if (!isEnabled()) fg = withAlpha(fg, 0.6);
    QFontMetrics fm(labelFont());
    const int content = 18 + 8 + fm.horizontalAdvance(text());
    // Icon, gap and label are centred as one block. With a 120-wide label in a 194-wide button,
    // content is 146 and left is 24: the icon starts at 24 and the label at 50. Right to left, the
    // icon starts at 152 and the label covers 24 to 144, keeping the gap of 8.
    const double left = (width() - content) / 2.0;
    const bool rtl = isRightToLeft();
    QRectF icon(rtl ? width() - left - 18 : left, (height() - 18) / 2.0, 18, 18);
    paintHomeGlyph(p, recording_ ? HomeGlyph::stop : HomeGlyph::recordDot, icon, fg);
    p.setPen(fg);
    p.setFont(labelFont());
    QRectF label(rtl ? left : left + 26, 0, content - 26, height());
    p.drawText(label, Qt::AlignCenter, text());
}

// ---- BusySpinner

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusySpinner::showEvent(QShowEvent*) {
    // Id 0 means no timer runs, so a repeated show event does not start a second one that would
    // double the speed.
    if (!timerId_) timerId_ = startTimer(40);
}
void BusySpinner::hideEvent(QHideEvent*) {
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
}
void BusySpinner::timerEvent(QTimerEvent*) {
    // 24 degrees every 40 ms is 15 steps, about 600 ms, for a full turn.
    angle_ = (angle_ + 24) % 360;
    update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the width but at least 2: a 36-pixel spinner gets 3.6. Insetting the arc by the
    // full pen width keeps the round stroke within the widget.
    const double w = std::max(2.0, width() / 10.0);
    p.setPen(QPen(ui::themeOf(this).colorScheme.primary, w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes the
    // 270-degree arc turn clockwise.
    p.drawArc(QRectF(rect()).adjusted(w, w, -w, -w), -angle_ * 16, 270 * 16);
}

// ---- HeroPanel

HeroPanel::HeroPanel(std::function<void()> onToggleRecording, QWidget* parent)
    : SurfaceFrame(
          [](const QWidget* w) {
              const auto& t = ui::themeOf(w);
              return SurfaceLook{withAlpha(t.scaffoldBackground, 0.8), withAlpha(t.divider, 0.2), 12};
          },
          parent),
      onToggle_(std::move(onToggleRecording)) {
    setObjectName(QStringLiteral("hero_panel"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    icon_ = new HeroIcon(this);
    icon_->setObjectName(QStringLiteral("hero_icon"));
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("hero_title"));
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    button_ = new HeroRecordButton(this);
    button_->setObjectName(QStringLiteral("home_record_button"));
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (onToggle_ && !busy_) onToggle_();
    });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Kept out of the column layout so that it can lie over the other children; resizeEvent gives
    // it its size.
    busyLayer_ = new QWidget(this);
    busyLayer_->setObjectName(QStringLiteral("hero_busy_layer"));
    busyLayer_->setAutoFillBackground(false);
    auto* busy = new QVBoxLayout(busyLayer_);
    busy->addWidget(new BusySpinner(36, busyLayer_), 0, Qt::AlignCenter);
    busyLayer_->hide();

    // Fonts and palettes set on child widgets do not follow the theme by themselves, so this runs
    // once now and again at each theme change.
    auto restyle = [this] {
        const auto& theme = ui::themeOf(this);
        ui::TextStyle style = ui::appTypographyOf(this).sectionTitle;
        style.letterSpacing = 1.2;
        title_->setFont(style.font(font()));
        ui::setOwnColours(title_, {{QPalette::WindowText, theme.colorScheme.onSurface}});
        QColor c = theme.colorScheme.scrim.isValid() ? theme.colorScheme.scrim : QColor(Qt::black);
        // Sets the alpha outright, unlike withAlpha: the scrim is half transparent whatever alpha
        // the theme's colour carries.
        c.setAlphaF(0.5);
        ui::setOwnColours(busyLayer_, {{QPalette::Window, c}});
        busyLayer_->setAutoFillBackground(true);
        update();
    };
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, restyle);
    restyle();
    applyTexts();
}

void HeroPanel::setTexts(const QString& ready, const QString& inProgress, const QString& start, const QString& stop) {
    ready_ = ready;
    inProgress_ = inProgress;
    start_ = start;
    stop_ = stop;
    applyTexts();
}

void HeroPanel::applyTexts() {
    title_->setText(recording_ ? inProgress_ : ready_);
    button_->setText(recording_ ? stop_ : start_);
    button_->setAccessibleName(button_->text());
    button_->updateGeometry();
}

// The two flags are handled apart, so a call that changes one leaves the other's widgets alone.
// recording_ must be stored before applyTexts, which picks the title and label from it.
void HeroPanel::setState(bool isRecording, bool isBusy) {
    if (recording_ != isRecording) {
        recording_ = isRecording;
        static_cast<HeroIcon*>(icon_)->recording = isRecording;
        icon_->update();
        button_->setRecording(isRecording);
        applyTexts();
    }
    if (busy_ != isBusy) {
        busy_ = isBusy;
        button_->setEnabled(!isBusy);
        // Busy during a countdown disables the button but keeps the layer hidden;
        // setCountdownActive(false) then shows it if busy still holds. Raising it even while
        // hidden puts it on top for that later moment.
        busyLayer_->setVisible(isBusy && !countdown_);
        if (isBusy) busyLayer_->raise();
    }
}

void HeroPanel::setCountdownActive(bool active) {
    if (countdown_ == active) return;
    countdown_ = active;
    for (QWidget* w : {icon_, static_cast<QWidget*>(title_), static_cast<QWidget*>(button_)}) w->setVisible(!active);
    busyLayer_->setVisible(busy_ && !active);
}

void HeroPanel::paintEvent(QPaintEvent* event) {
    // The surface goes first, since the grid is drawn over its fill; the children paint later,
    // above both.
    SurfaceFrame::paintEvent(event);
    QPainter p(this);
    GridPainter::paint(p, size(), withAlpha(ui::themeOf(this).divider, 0.1));
}

void HeroPanel::resizeEvent(QResizeEvent* event) {
    SurfaceFrame::resizeEvent(event);
    busyLayer_->setGeometry(rect());
}

}  // namespace pelorin::app
