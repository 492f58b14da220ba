/*
 * Shows a titled list of options in a floating popover and reports the chosen id. The constructor
 * sets up only the window; loadView() builds the header and list, and updateOptions() later
 * replaces the rows. A click runs from the row's release fade through its onClick to the popover's
 * onSelect. A refresh swaps the button for a spinner, dims the list and holds that state for a
 * minimum time. Hiding, closing and destruction all lead to a single onClose call.
 */
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/BusySpinner.h"
#include "Runner/Overlays/OverlayIcons.h"
#include "Runner/Overlays/OverlayWindow.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace pelorin {

namespace {

double mediaTimeSeconds() {
    using namespace std::chrono;
    // A steady clock, so that setting the system time cannot stretch or cut the spinner's minimum
    // time.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QColor secondaryLabel(const QPalette& p) {
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.55);
    return c;
}

QColor tertiaryLabel(const QPalette& p) {
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.3);
    return c;
}

QColor accent(const QPalette& p) { return p.color(QPalette::Highlight); }

std::string printOptions(const std::vector<PickerOption>& options) {
    std::string out = "[";
    for (size_t i = 0; i < options.size(); ++i) {
        const auto& o = options[i];
        out += (i ? ", " : "") + std::string("PickerOption(id: \"") + o.id + "\", label: \"" + o.label +
               "\", isSelected: " + (o.isSelected ? "true" : "false") + ")";
    }
    return out + "]";
}

// With the list's spacing of 2 this makes the 34 per row that preferredContentSize() counts on.
constexpr int kRowHeight = 32;

}  // namespace

// --- Row -------------------------------------------------------------------------------------

OptionRowView::OptionRowView(PickerOption option, QWidget* parent) : QWidget(parent), option_(std::move(option)) {
    setObjectName(QString::fromStdString("picker_row_" + option_.id));
    setAccessibleName(QString::fromStdString(option_.label));
    setFixedHeight(kRowHeight);
    setMouseTracking(true);
    // The fade only changes alpha_; each step asks for a repaint, and paintEvent() applies it to
    // the whole row.
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        alpha_ = v.toDouble();
        update();
    });
}

void OptionRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    if (hovered_) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 6, 6);
        QColor q = palette().color(QPalette::WindowText);
        q.setAlphaF(0.1);
        p.fillPath(bg, q);
    }
    const int h = height();
    QRect leading(10, (h - 18) / 2, 18, 18);
    QRect trailing(width() - 10 - 14, (h - 14) / 2, 14, 14);
    // Marks: the picture and a trailing check, or a radio-style circle.
    if (option_.icon) {
        p.drawPixmap(leading, *option_.icon);
        if (option_.isSelected) p.drawPixmap(trailing, overlayPixmap("checkmark", accent(palette()), 14, devicePixelRatioF()));
    } else if (option_.isSelected) {
        // The insets turn the 18 px square into 13 px, the size the symbol is drawn for, so it is
        // not rescaled.
        p.drawPixmap(leading.adjusted(2, 2, -3, -3), overlayPixmap("checkmark.circle.fill", accent(palette()), 13, devicePixelRatioF()));
    } else {
        p.drawPixmap(leading.adjusted(2, 2, -3, -3), overlayPixmap("circle", tertiaryLabel(palette()), 13, devicePixelRatioF()));
    }
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(option_.isSelected ? QFont::Medium : QFont::Normal);
    p.setFont(f);
    p.setPen(option_.isSelected ? palette().color(QPalette::WindowText) : secondaryLabel(palette()));
    // QRect::right() is left + width - 1, hence the extra 1. In a 244 wide row the leading square
    // ends at 27, the text starts at 38 and is 174 wide, and it stops 8 px before the check at
    // 220. That room is kept even when no check is drawn, so labels are cut at the same place in
    // every row.
    QRect text(leading.right() + 1 + 10, 0, trailing.left() - 8 - (leading.right() + 11), h);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(QString::fromStdString(option_.label), Qt::ElideRight, text.width()));
}

void OptionRowView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void OptionRowView::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void OptionRowView::mousePressEvent(QMouseEvent*) {
    fade_.stop();
    fade_.setDuration(50);
    // Starts from the present opacity, not from 1, so a press during a running fade does not make
    // the row jump.
    fade_.setStartValue(alpha_);
    fade_.setEndValue(0.7);
    fade_.start();
}

void OptionRowView::mouseReleaseEvent(QMouseEvent* e) {
    // Copied now because the event is gone when the click is handled, after the fade back of 100
    // ms.
    QPointF at = e->position();
    fade_.stop();
    fade_.setDuration(100);
    fade_.setStartValue(alpha_);
    fade_.setEndValue(1.0);
    QPointer<OptionRowView> self(this);
    // Shared so that the handler can hold its own connection, which is filled in only once
    // connect() returns. It disconnects on its first run; otherwise every earlier click would be
    // reported again at the end of later fades.
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = QObject::connect(&fade_, &QVariantAnimation::finished, this, [self, at, conn] {
        QObject::disconnect(*conn);
        if (self) self->handleClick(at);
    });
    fade_.start();
}

void OptionRowView::handleClick(QPointF at) {
    // A press that is dragged off the row and released elsewhere is not a click.
    if (rect().contains(at.toPoint()) && onClick) onClick(option_.id);
}

// --- Popover ---------------------------------------------------------------------------------

OptionPickerPopover::OptionPickerPopover(std::string title, std::vector<PickerOption> options)
    : titleText(std::move(title)), options_(std::move(options)) {
    setObjectName(QStringLiteral("option_picker_popover"));
    setAccessibleName(QString::fromStdString(titleText));
    setWindowTitle(QString::fromStdString(titleText));
    // Done here because the window flags must be in place before the first show.
    prepareOverlayWindow(this, OverlayWindowStyle{OverlayLevel::popover, false, false});
}

OptionPickerPopover::~OptionPickerPopover() {
    // Both calls belong here, not in the base destructor, because notifyClosed() needs onClose and
    // closed_ while they still exist. A popover deleted while shown therefore still reports its
    // closing.
    WindowStacker::shared().untrack(this);
    notifyClosed();
}

void OptionPickerPopover::loadView() {
    // A second run would try to install another layout and build every child twice.
    if (loaded_) return;
    loaded_ = true;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("picker_header"));
    header->setFixedHeight(34);
    title_ = new QLabel(QString::fromStdString(titleText), header);
    QFont tf = title_->font();
    tf.setPixelSize(11);
    tf.setBold(true);
    title_->setFont(tf);
    QPalette lp = title_->palette();
    lp.setColor(QPalette::WindowText, secondaryLabel(palette()));
    title_->setPalette(lp);
    title_->move(16, (34 - title_->sizeHint().height()) / 2);
    refreshButton_ = new QToolButton(header);
    refreshButton_->setObjectName(QStringLiteral("picker_refresh_button"));
    refreshButton_->setAccessibleName(QStringLiteral("Refresh"));
    refreshButton_->setAutoRaise(true);
    refreshButton_->setFocusPolicy(Qt::NoFocus);
    refreshButton_->setIcon(overlayIcon("arrow.clockwise", secondaryLabel(palette()), 13));
    refreshButton_->setIconSize(QSize(13, 13));
    refreshButton_->setFixedSize(24, 24);
    // Read once, here: onRefresh must be set before loadView() for the button to appear.
    refreshButton_->setVisible(bool(onRefresh));
    QObject::connect(refreshButton_, &QToolButton::clicked, this, [this] { refreshTapped(); });
    spinner_ = new BusySpinner(header, 16);
    spinner_->hide();
    auto* separator = new QFrame(header);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    auto placeHeader = [header, this, separator] {
        int w = header->width();
        refreshButton_->move(w - 12 - 24, 5);
        // The spinner takes the button's place: 16 px centred in 24 leaves 4 on each side, hence x
        // + 4 and y 9 against 5.
        spinner_->move(w - 12 - 24 + 4, 9);
        separator->setGeometry(0, 33, w, 1);
    };
    root->addWidget(header);

    scrollView_ = new QScrollArea(this);
    scrollView_->setObjectName(QStringLiteral("picker_scroll"));
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setWidgetResizable(true);
    scrollView_->viewport()->setAutoFillBackground(false);
    stack_ = new QWidget;
    stack_->setAutoFillBackground(false);
    stackLayout_ = new QVBoxLayout(stack_);
    stackLayout_->setContentsMargins(8, 8, 8, 8);
    stackLayout_->setSpacing(2);
    // Keeps a short list at the top when the minimum height leaves room below it.
    stackLayout_->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of stack_, which was created without a parent.
    scrollView_->setWidget(stack_);
    root->addWidget(scrollView_);

    // Needs stackLayout_, without which reloadRows() returns at once and the list stays empty.
    reloadRows();
    resize(preferredContentSize());
    // The layout has not run yet, so the header is given its width by hand before its children are
    // placed. At 260 wide the button lands at x = 224 and the spinner at 228.
    header->resize(width(), 34);
    placeHeader();
}

QSize OptionPickerPopover::preferredContentSize() const {
    // 34 per row, plus 34 for the header and 16 for the list's margins. Three rows give 152; one
    // gives 84, raised to 100; eleven give 424, cut to 400, and the list scrolls.
    int h = std::clamp(34 * int(options_.size()) + 50, 100, 400);
    return {260, h};
}

std::vector<OptionRowView*> OptionPickerPopover::rows() const {
    std::vector<OptionRowView*> out;
    // Empty until loadView() has run.
    if (!stackLayout_) return out;
    for (int i = 0; i < stackLayout_->count(); ++i)
        if (auto* r = dynamic_cast<OptionRowView*>(stackLayout_->itemAt(i)->widget())) out.push_back(r);
    return out;
}

void OptionPickerPopover::reloadRows() {
    if (!stackLayout_) return;
    while (QLayoutItem* item = stackLayout_->takeAt(0)) {
        // takeAt() hands over the item but leaves the widget alive. The row is deleted later, not
        // now, because the reload may have been started by that row's own click handler, which is
        // still running.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QPointer<OptionPickerPopover> self(this);
    for (const auto& option : options_) {
        auto* row = new OptionRowView(option, stack_);
        row->onClick = [self](const std::string& id) {
            // onSelect is looked up at the time of the click, so it may be set or changed after
            // the rows are built.
            if (self && self->onSelect) self->onSelect(id);
        };
        stackLayout_->addWidget(row);
    }
    QSize size = preferredContentSize();
    if (isVisible()) {
        // Keep the bottom edge (the side facing the bar) where it is.
        QRect g = geometry();
        // QRect::bottom() is y + height - 1, so adding 1 gives the true lower edge. Going from
        // three rows to four at y = 500: the edge is 652, the new height 186 and the new y 466.
        setGeometry(g.x(), g.bottom() + 1 - size.height(), size.width(), size.height());
    } else {
        resize(size);
    }
}

void OptionPickerPopover::updateOptions(std::vector<PickerOption> options) {
    // Logged before the move, which leaves the argument without its contents.
    NativeLogger::debug("Popover", "updateOptions: " + printOptions(options));
    options_ = std::move(options);
    reloadRows();
}

void OptionPickerPopover::setListAlpha(double alpha) {
    // Kept even before the view exists, when there is nothing to dim yet.
    listAlpha_ = alpha;
    if (!scrollView_) return;
    auto* effect = new QGraphicsOpacityEffect(scrollView_);
    effect->setOpacity(alpha);
    // The widget owns the effect it is given and deletes the one it had. At full opacity nullptr
    // removes the old effect, and the new one, never handed over, is deleted below.
    scrollView_->setGraphicsEffect(alpha < 1 ? effect : nullptr);
    if (alpha >= 1) delete effect;
}

// isVisible() is also false while the popover itself is hidden, even if a refresh is under way.
bool OptionPickerPopover::spinnerShown() const { return spinner_ && spinner_->isVisible(); }

void OptionPickerPopover::refreshTapped() {
    // A tap during a refresh is ignored, so the start time is not reset and onRefresh is not
    // called twice for one wait.
    if (isRefreshing_) return;
    refreshStartedAt_ = mediaTimeSeconds();
    isRefreshing_ = true;
    if (refreshButton_) refreshButton_->hide();
    if (auto* s = static_cast<BusySpinner*>(spinner_)) {
        s->show();
        s->startAnimation();
    }
    setListAlpha(0.5);
    if (onRefresh) {
        QPointer<OptionPickerPopover> self(this);
        // The owner may report back after the popover is gone, so the guarded pointer is checked
        // when the queued step runs.
        onRefresh(this, [self] {
            foundation::MainQueue::async([self] {
                if (self) self->finishRefresh();
            });
        });
    }
}

void OptionPickerPopover::finishRefresh() {
    double now = mediaTimeSeconds();
    // What is left of the minimum display time, never negative: a refresh that took 0.2 s waits
    // kMinSpinnerSeconds less 0.2 s, so a quick one does not make the spinner flash.
    double remaining = std::max(0.0, refreshStartedAt_.value_or(now) + kMinSpinnerSeconds - now);
    if (remaining > 0) {
        QPointer<OptionPickerPopover> self(this);
        // Adding 0.5 rounds to the nearest millisecond: 299.7 becomes 300, where a plain cast
        // would give 299.
        foundation::MainQueue::asyncAfter(std::chrono::milliseconds(int(remaining * 1000 + 0.5)), [self] {
            if (self) self->endRefresh();
        });
    } else {
        endRefresh();
    }
}

void OptionPickerPopover::endRefresh() {
    isRefreshing_ = false;
    if (refreshButton_) refreshButton_->show();
    if (auto* s = static_cast<BusySpinner*>(spinner_)) {
        s->hide();
        s->stopAnimation();
    }
    setListAlpha(1.0);
}

void OptionPickerPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()), 12, 12);
    QColor c = palette().color(QPalette::Window);
    c.setAlphaF(overlaysHaveTranslucency() ? 0.96 : 1.0);
    p.fillPath(bg, c);
    // Without a compositor the corners cannot be transparent, so the window is cut to the rounded
    // shape and the fill is opaque.
    if (!overlaysHaveTranslucency()) setMask(QRegion(bg.toFillPolygon().toPolygon()));
}

void OptionPickerPopover::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    notifyClosed();
}

void OptionPickerPopover::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    notifyClosed();
}

void OptionPickerPopover::notifyClosed() {
    if (closed_) return;
    // Set before the callback runs, so a callback that hides, closes or deletes the popover comes
    // back here without a second report.
    closed_ = true;
    // Moved to a local so that the function being run survives if the callback deletes the
    // popover; no member is touched after f(). A moved-from std::function has no defined content,
    // hence the explicit nullptr.
    if (auto f = std::move(onClose)) {
        onClose = nullptr;
        f();
    }
}

}  // namespace pelorin
