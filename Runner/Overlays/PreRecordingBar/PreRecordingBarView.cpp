/*
 * Lays out the bar's buttons in one row, paints the pill behind them and turns each click into a
 * named action for onAction. apply keeps a copy of the whole state and derives the look from it in
 * three passes: the update button, the tints and the recording phase. A palette change repeats the
 * tint pass from the kept state. While an update is available, a timer replays a bounce that lifts
 * the update button's drawing without touching the layout. A drag on the background moves the
 * whole window.
 */
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarView.h"

#include "Runner/Overlays/BusySpinner.h"
#include "Runner/Overlays/OverlayIcons.h"
#include "Runner/Overlays/OverlayWindow.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace pelorin {

namespace {

const QColor kSystemRed(255, 59, 48);

std::optional<int64_t> readInt(const engine::EncodableMap& m, const char* key) {
    for (const auto& [k, v] : m)
        if (auto s = k.asString(); s && *s == key) return v.asInt();
    return std::nullopt;
}

// Only a real bool counts: an integer 1 under the key gives nothing, which the callers read as
// false.
std::optional<bool> readBool(const engine::EncodableMap& m, const char* key) {
    for (const auto& [k, v] : m)
        if (auto s = k.asString(); s && *s == key)
            if (auto b = v.getIf<bool>()) return *b;
    return std::nullopt;
}

std::optional<std::string> readString(const engine::EncodableMap& m, const char* key) {
    for (const auto& [k, v] : m)
        if (auto s = k.asString(); s && *s == key)
            if (auto t = v.asString()) return *t;
    return std::nullopt;
}

// A divider of the row, painted in the bar's separator colour of the moment.
class BarSeparator : public QWidget {
public:
    explicit BarSeparator(PreRecordingBarView* bar) : QWidget(bar), bar_(bar) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), bar_->separatorColour()); }

private:
    PreRecordingBarView* bar_;
};

}  // namespace

// --- Button ----------------------------------------------------------------------------------

BarButton::BarButton(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(title);
    // A button without a title falls back to its symbol name, so the close and record buttons are
    // given readable names elsewhere in the view.
    setAccessibleName(title.isEmpty() ? symbol : title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    setFont(f);
}

void BarButton::setSymbol(const QString& symbol, double points) {
    symbol_ = symbol;
    points_ = points;
    // The size hint depends on the symbol's size, so the layout is told as well. A new tint or
    // lift needs a repaint only.
    updateGeometry();
    update();
}

void BarButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void BarButton::setLift(double lift) {
    lift_ = lift;
    update();
}

// An 18-point symbol with a title 32 wide asks for 18 + 6 + 32 = 56; without a title it asks for
// 18. The gap of 6 must match the text offset in paintEvent.
QSize BarButton::sizeHint() const {
    int w = int(points_);
    if (!text().isEmpty()) w += 6 + fontMetrics().horizontalAdvance(text());
    return {w, std::max(int(points_), fontMetrics().height())};
}

void BarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = tint_;
    if (!isEnabled()) tint.setAlphaF(tint.alphaF() * 0.4);
    if (isDown()) tint = tint.darker(130);
    // A positive lift moves the drawing up, since y grows downwards. The button's geometry and its
    // click area stay where they are.
    p.translate(0, -lift_);
    // Without a title the symbol is centred: in the 32-wide record button at 18 points it starts
    // at (32 - 18) / 2 = 7.
    int x = text().isEmpty() ? (width() - int(points_)) / 2 : 0;
    if (!symbol_.isEmpty()) {
        QPixmap icon = overlayPixmap(symbol_, tint, points_, devicePixelRatioF());
        p.drawPixmap(QRectF(x, (height() - points_) / 2, points_, points_), icon, QRectF(icon.rect()));
    }
    if (!text().isEmpty()) {
        p.setPen(tint);
        p.drawText(QRect(x + int(points_) + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

// --- View ------------------------------------------------------------------------------------

PreRecordingBarView::PreRecordingBarView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pre_recording_bar_view"));
    setAttribute(Qt::WA_TranslucentBackground);
    stackView_ = new QHBoxLayout(this);
    stackView_->setSpacing(16);
    stackView_->setContentsMargins(24, 12, 24, 12);
    stackView_->setAlignment(Qt::AlignVCenter);

    // makeButton and the separator lines append to the row, so the order of these calls is the
    // order on screen.
    closeButton = makeButton("xmark", {}, "bar_close_button", "closeTapped");
    closeButton->setAccessibleName(QStringLiteral("Close"));
    stackView_->addWidget(makeSeparator());
    displayButton = makeButton("display", "Display", "bar_display_button", "displayTapped");
    windowButton = makeButton("macwindow", "Window", "bar_window_button", "windowTapped");
    areaButton = makeButton("rectangle.dashed", "Area", "bar_area_button", "areaTapped");
    stackView_->addWidget(makeSeparator());
    cameraButton = makeButton("video", "Camera", "bar_camera_button", "cameraTapped");
    micButton = makeButton("mic", "Mic", "bar_mic_button", "micTapped");
    systemAudioButton = makeButton("speaker.wave.2", "System", "bar_system_audio_button", "systemAudioTapped");
    recordButton = makeButton("record.circle", {}, "bar_record_button", "recordTapped");
    recordButton->setFixedSize(32, 32);
    updateButton = makeButton("arrow.up.circle", "Update", "bar_update_button", "updateTapped");
    updateButton->setTint(updateTint());
    updateButton->hide();

    // The spinner is not in the layout: it lies over the record button, and placeSpinner has to
    // move it there.
    recordSpinner = new BusySpinner(this, 16);
    recordSpinner->setObjectName(QStringLiteral("bar_record_spinner"));
    recordSpinner->hide();

    bounce_.setDuration(600);
    bounce_.setEasingCurve(QEasingCurve::OutQuad);
    // The button rises by 8, lands, and hops once more by 3. The positions are fractions of the
    // eased progress, not of the time: with OutQuad, 0.4 is reached after about 135 of the 600 ms.
    bounce_.setKeyValueAt(0, 0.0);
    bounce_.setKeyValueAt(0.4, 8.0);
    bounce_.setKeyValueAt(0.7, 0.0);
    bounce_.setKeyValueAt(0.85, 3.0);
    bounce_.setKeyValueAt(1.0, 0.0);
    QObject::connect(&bounce_, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& v) { updateButton->setLift(v.toDouble()); });
    QObject::connect(&bounce_, &QVariantAnimation::finished, this, [this] { updateButton->setLift(0); });

    // Must come last, because it touches the buttons and the spinner. The empty state reads as
    // mode 0 and phase 0: display marked, ready to record.
    apply({});
}

// The child widgets still exist here, which stopBounce needs because it resets the lift of
// updateButton.
PreRecordingBarView::~PreRecordingBarView() { stopBounce(); }

QColor PreRecordingBarView::accentTint() const { return palette().color(QPalette::Highlight); }

QColor PreRecordingBarView::secondaryTint() const { return palette().color(QPalette::PlaceholderText); }

QColor PreRecordingBarView::separatorColour() const { return palette().color(QPalette::Mid); }

BarButton* PreRecordingBarView::makeButton(const QString& symbol, const QString& title, const char* objectName,
                                           const char* action) {
    auto* b = new BarButton(symbol, title, this);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setTint(secondaryTint());
    std::string name = action;
    QObject::connect(b, &QAbstractButton::clicked, this, [this, name] {
        // onAction is looked up at the click, so it can be set after construction. A press before
        // that does nothing.
        if (onAction) onAction(name, std::nullopt);
    });
    stackView_->addWidget(b, 0, Qt::AlignVCenter);
    return b;
}

QWidget* PreRecordingBarView::makeSeparator() {
    auto* s = new BarSeparator(this);
    s->setObjectName(QStringLiteral("bar_separator"));
    s->setFixedSize(1, 28);
    return s;
}

// The layout's hint leaves out hidden widgets, so the width changes with the update button; ask
// again after each apply.
int PreRecordingBarView::fittingWidth() const {
    return stackView_->sizeHint().width();
}

void PreRecordingBarView::placeSpinner() {
    QRect r = recordButton->geometry();
    // QRect's centre rounds down, which the + 1 makes up for: a 32-wide button at 0 has its centre
    // at 15, and a 16-wide spinner lands at 15 - 8 + 1 = 8, with 8 free on both sides.
    recordSpinner->move(r.center().x() - recordSpinner->width() / 2 + 1, r.center().y() - recordSpinner->height() / 2 + 1);
    recordSpinner->raise();
}

void PreRecordingBarView::resizeEvent(QResizeEvent*) {
    placeSpinner();
    // Without translucency the corners cannot be see-through, so the window itself is cut to the
    // pill's shape. The view's rect can serve as the window's because the panel stretches the view
    // over its whole area.
    if (!overlaysHaveTranslucency()) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), 32, 32);
        window()->setMask(QRegion(pill.toFillPolygon().toPolygon()));
    }
}

void PreRecordingBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), std::min(32.0, height() / 2.0), std::min(32.0, height() / 2.0));
    QColor bg = palette().color(QPalette::Window);
    bg.setAlphaF(overlaysHaveTranslucency() ? 0.92 : 1.0);
    p.fillPath(pill, bg);
}

void PreRecordingBarView::apply(const engine::EncodableMap& state) {
    state_ = state;
    showUpdateAvailability();
    showTints();
    showPhase();
}

void PreRecordingBarView::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // updateButton is the last button the constructor makes, so once it is set the others that
    // showTints needs exist too.
    if (e->type() == QEvent::PaletteChange && updateButton) showTints();  // built by then
}

void PreRecordingBarView::showUpdateAvailability() {
    bool updateAvailable = readBool(state_, "updateAvailable").value_or(false);
    updateButton->setVisible(updateAvailable);
    if (!updateAvailable) {
        stopBounce();
    } else if (!updateAnimationTimer_) {
        runUpdateBounce();
        updateAnimationTimer_ = std::make_unique<QTimer>();
        updateAnimationTimer_->setInterval(3500);
        QPointer<PreRecordingBarView> self(this);
        QObject::connect(updateAnimationTimer_.get(), &QTimer::timeout, [self] {
            if (self) self->runUpdateBounce();
        });
        updateAnimationTimer_->start();
    }
}

// Every tint that comes from the palette, so that a palette change shows at once.
void PreRecordingBarView::showTints() {
    const QColor accent = accentTint(), secondary = secondaryTint();
    closeButton->setTint(secondary);
    int64_t mode = readInt(state_, "targetMode").value_or(0);
    // A mode other than 0, 2 or 3 leaves all three target buttons unmarked.
    displayButton->setTint(mode == 0 ? accent : secondary);
    windowButton->setTint(mode == 2 ? accent : secondary);
    areaButton->setTint(mode == 3 ? accent : secondary);

    auto cam = readString(state_, "selectedCamId");
    bool hasCam = cam && !cam->empty() && *cam != "none" && *cam != "__none__";
    cameraButton->setTint(hasCam ? accent : secondary);
    micButton->setTint(readBool(state_, "micEnabled").value_or(false) ? accent : secondary);
    systemAudioButton->setTint(readBool(state_, "systemAudioEnabled").value_or(false) ? accent : secondary);

    int64_t phase = readInt(state_, "phase").value_or(0);
    recordButton->setTint(phase == 0 ? accent : phase == 2 ? kSystemRed : secondary);
}

// Phases 1, 2, 3 and 9 lock the source buttons, while close is locked only in 1 and 3, so it still
// works in phase 2. An unknown phase leaves the sources enabled but record disabled.
void PreRecordingBarView::showPhase() {
    int64_t phase = readInt(state_, "phase").value_or(0);
    bool sourcesEnabled = !(phase == 1 || phase == 2 || phase == 3 || phase == 9);
    for (BarButton* b : {displayButton, windowButton, areaButton, cameraButton, micButton, systemAudioButton})
        b->setEnabled(sourcesEnabled);
    closeButton->setEnabled(!(phase == 1 || phase == 3));
    recordButton->boldSymbol = false;
    switch (phase) {
    case 0:
        recordButton->setSymbol("record.circle", 18);
        recordButton->setAccessibleName(QStringLiteral("Start recording"));
        recordButton->setEnabled(true);
        recordSpinner->stopAnimation();
        recordSpinner->hide();
        break;
    case 1:
    case 3:
        // The empty symbol leaves the button blank under the spinner, and the accessible name
        // stays that of the phase before.
        recordButton->setSymbol({}, 18);
        recordButton->setEnabled(false);
        recordSpinner->show();
        recordSpinner->startAnimation();
        break;
    case 2:
        recordButton->setSymbol("stop.circle.fill", 18);
        recordButton->boldSymbol = true;
        recordButton->setAccessibleName(QStringLiteral("Stop recording"));
        recordButton->setEnabled(true);
        recordSpinner->stopAnimation();
        recordSpinner->hide();
        break;
    default:  // exporting, the preview phases and unknown numbers
        recordButton->setSymbol("record.circle", 18);
        recordButton->setAccessibleName(QStringLiteral("Start recording"));
        recordButton->setEnabled(false);
        recordSpinner->stopAnimation();
        recordSpinner->hide();
        break;
    }
    placeSpinner();
}

void PreRecordingBarView::runUpdateBounce() {
    ++bounceRuns_;
    // start() does nothing on an animation that is already running, so it is stopped first to
    // begin again from 0.
    bounce_.stop();
    bounce_.start();
}

void PreRecordingBarView::stopBounce() {
    if (updateAnimationTimer_) updateAnimationTimer_->stop();
    updateAnimationTimer_.reset();
    bounce_.stop();
    // Stopping halfway does not emit finished, so the lift is put back here; otherwise the button
    // would stay raised.
    if (updateButton) updateButton->setLift(0);
}

// The bar moves by its background (the buttons take their own presses).
void PreRecordingBarView::mousePressEvent(QMouseEvent* e) {
    // Keeps the grab point relative to the window: a press at (700, 1000) on a window at (660,
    // 984) gives (40, 16), and dragging to (710, 1000) puts the window at (670, 984). Each such
    // move reaches the panel's moveEvent, through which the controller saves the frame.
    if (e->button() == Qt::LeftButton) dragOffset_ = e->globalPosition().toPoint() - window()->pos();
}

void PreRecordingBarView::mouseMoveEvent(QMouseEvent* e) {
    if (dragOffset_ && (e->buttons() & Qt::LeftButton)) window()->move(e->globalPosition().toPoint() - *dragOffset_);
}

void PreRecordingBarView::mouseReleaseEvent(QMouseEvent*) { dragOffset_.reset(); }

}  // namespace pelorin
