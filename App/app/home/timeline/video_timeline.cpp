/*
 * Builds the timeline widget once and then keeps its parts in step with the player and the
 * player's zoom editor. A new editor, an editor change, new segments or a changed duration end in
 * rebuild(), which pushes texts, visibility and inputs into the children; a mere change of
 * position takes a shorter path through setTimes(). What the user does goes the other way, to the
 * callbacks in inputs_ or to editor_. editor_ turns null when the editor is destroyed, so the
 * handlers test it at each call.
 */
#include "App/app/home/timeline/video_timeline.h"

#include "App/app/home/timeline/scrub_area.h"
#include "App/app/home/timeline/timeline_icons.h"
#include "App/app/home/timeline/timeline_time_format.h"
#include "App/app/home/timeline/timeline_toolbar_pieces.h"
#include "App/app/home/timeline/zoom_track.h"
#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_menu_button.h"
#include "App/ui/theme/theme_host.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin::app {

namespace {

class GlyphView : public QWidget {
public:
    GlyphView(TimelineGlyph glyph, int size, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintTimelineGlyph(p, glyph_, QRectF(rect()), ui::appTokensOf(this).mutedForeground);
    }

private:
    TimelineGlyph glyph_;
};

// Replaces the colour's alpha and does not multiply it: a border that is already half transparent
// comes back at 0.8 when a is 0.8. The clamp keeps a within the 0 to 1 that setAlphaF accepts.
QColor alpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0));
    return c;
}

const AppLocalizations& textsAt(const QWidget* w) { return PlatformApp::l10nOf(w); }

}  // namespace

// The layout must be set before buildHeader(), which casts layout() back to the column, and
// buildHeader() must run before anything touches timePill_. rebuild() writes to the children
// without null checks, so it comes after they are made, and watchPointerPresses() is last because
// it hooks only widgets that exist by then.
VideoTimeline::VideoTimeline(PlayerController& player, Inputs inputs, QWidget* parent)
    : QWidget(parent), player_(player), inputs_(std::move(inputs)) {
    setObjectName("video_timeline");
    setAccessibleName("zoom-editor-timeline");
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(4);
    buildHeader();
    timePill_->setFont(ui::appTypographyOf(this).mono.font(timePill_->font()));

    statusLine_ = new TimelineStatusLine(this);
    column->addWidget(statusLine_);

    ZoomTrack::Inputs trackInputs;
    zoomTrack_ = new ZoomTrack(std::move(trackInputs), this);
    column->addWidget(zoomTrack_);

    // The wrappers read inputs_ at the time of the call and skip an empty callback, because
    // calling an empty std::function throws.
    scrubArea_ = new ScrubArea({[this](int64_t ms) { if (inputs_.onSeek) inputs_.onSeek(ms); },
                                [this](int64_t ms) { if (inputs_.onPeek) inputs_.onPeek(ms); },
                                [this] { if (inputs_.onPeekEnd) inputs_.onPeekEnd(); }},
                               this);
    column->addWidget(scrubArea_);

    connect(&player_, &PlayerController::changed, this, &VideoTimeline::followPlayer);
    attachEditor(player_.zoomEditor());
    shownZoomSegments_ = player_.zoomSegments();
    scrubArea_->setTimes(inputs_.durationMs, inputs_.positionMs, inputs_.hasDuration);
    rebuild();
    watchPointerPresses();
}

// Puts the title and the tools in a scroll area and leaves the time pill and the close button
// outside it, so in a narrow window the tools scroll sideways and those two stay in reach. Delete
// and undo begin without a handler; refreshTools() supplies it.
void VideoTimeline::buildHeader() {
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    static_cast<QVBoxLayout*>(layout())->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("timeline_header_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll->setFixedHeight(36);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    header->addWidget(scroll, 1);

    titleIcon_ = new GlyphView(TimelineGlyph::timeline, 18, content);
    row->addWidget(titleIcon_);
    title_ = new QLabel(content);
    title_->setObjectName("timeline_title");
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    row->addWidget(title_);
    modeChip_ = new TimelineStatusChip(content);
    modeChip_->setObjectName("timeline_mode_chip");
    row->addWidget(modeChip_);

    addGroup_ = new TimelineToolbarGroup(content);
    addGroup_->setObjectName("timeline_toolbar_add_group");
    // The editor is looked up on each tap, so the button keeps working when attachEditor() swaps
    // the editor and does nothing when there is none.
    addButton_ = new TimelineToggleButton(TimelineGlyph::add, [this] { if (editor_) editor_->toggleAddMode(); }, addGroup_);
    addButton_->setObjectName("timeline_add_button");
    addGroup_->row()->addWidget(addButton_);
    auto* divider = new QFrame(addGroup_);
    divider->setFixedSize(1, 18);
    divider->setStyleSheet("background: rgba(128,128,128,0.35);");
    addGroup_->row()->addWidget(divider);
    stickyButton_ =
        new TimelineToggleButton(TimelineGlyph::pin, [this] { if (editor_) editor_->toggleStickyAddMode(); }, addGroup_);
    stickyButton_->setObjectName("timeline_sticky_add_button");
    addGroup_->row()->addWidget(stickyButton_);
    row->addWidget(addGroup_);

    selectionGroup_ = new TimelineToolbarGroup(content);
    selectionGroup_->setObjectName("timeline_toolbar_selection_group");
    selectionMenu_ = new ui::AppMenuButton(timelineIcon(TimelineGlyph::selectAll), QString(), selectionGroup_);
    selectionMenu_->setObjectName("timeline_selection_menu_button");
    selectionGroup_->row()->addWidget(selectionMenu_);
    deleteButton_ = new ui::AppIconButton(timelineIcon(TimelineGlyph::remove), {}, QString(), selectionGroup_, 19);
    deleteButton_->setObjectName("timeline_delete_button");
    selectionGroup_->row()->addWidget(deleteButton_);
    undoButton_ = new ui::AppIconButton(timelineIcon(TimelineGlyph::undo), {}, QString(), selectionGroup_, 19);
    undoButton_->setObjectName("timeline_undo_button");
    selectionGroup_->row()->addWidget(undoButton_);
    selectionChip_ = new TimelineStatusChip(selectionGroup_);
    selectionChip_->setObjectName("timeline_selection_chip");
    selectionGroup_->row()->addWidget(selectionChip_);
    row->addWidget(selectionGroup_);
    row->addStretch();

    // The pill is a direct child of the timeline, so its geometry() is in the timeline's
    // coordinates; paintEvent() relies on that to draw the rounded background behind it.
    timePill_ = new QLabel(this);
    timePill_->setObjectName("timeline_time_pill");
    timePill_->setAlignment(Qt::AlignCenter);
    timePill_->setContentsMargins(10, 3, 10, 3);
    header->addWidget(timePill_);
    closeButton_ = new ui::AppIconButton(
        timelineIcon(TimelineGlyph::close), [this] { if (inputs_.onClosePreview) inputs_.onClosePreview(); }, QString(),
        this, 17);
    closeButton_->setObjectName("timeline_close_button");
    header->addWidget(closeButton_);
}

// A pointer going down anywhere on the timeline gives it keyboard focus (the press still
// reaches the control under it).
void VideoTimeline::watchPointerPresses() {
    // findChildren() walks the whole tree below the timeline, so nested buttons in the scroll area
    // are hooked too. A widget added later is not watched unless this runs again.
    for (auto* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool VideoTimeline::eventFilter(QObject* watched, QEvent* event) {
    // Only looks on: the base filter returns false, which lets the press go to its target. Double
    // clicks count because Qt sends one in place of the second press.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        requestTimelineFocus();
    return QWidget::eventFilter(watched, event);
}

void VideoTimeline::requestTimelineFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == this || (focus && isAncestorOf(focus))) return;
    setFocus(Qt::MouseFocusReason);
}

void VideoTimeline::setTimes(int64_t durationMs, int64_t positionMs, bool hasDuration) {
    // Compared before inputs_ is overwritten. In a 60000 ms clip a step from 1000 to 1040 ms
    // updates just the scrub area, the pill and the playhead; a changed duration alters the
    // track's scale or the visible tools and takes the full rebuild().
    const bool toolsChange = hasDuration != inputs_.hasDuration || durationMs != inputs_.durationMs;
    inputs_.durationMs = durationMs;
    inputs_.positionMs = positionMs;
    inputs_.hasDuration = hasDuration;
    scrubArea_->setTimes(durationMs, positionMs, hasDuration);
    refreshTimePill();
    if (toolsChange) {
        rebuild();
    } else {
        zoomTrack_->setPositionMs(positionMs);
    }
}

// Never below 1, so the zoom track has a scale to divide by: an unknown duration and a known
// duration of 0 both give 1. With less the track would fold to zero height.
int64_t VideoTimeline::totalMs() const { return std::max<int64_t>(1, inputs_.hasDuration ? inputs_.durationMs : 1); }

// The player notifies at every tick; only a new editor or a new list of segments matters here.
void VideoTimeline::followPlayer() {
    // A new editor is attached first and the segments are noted along with it. Otherwise the lists
    // are compared by value, so a tick with equal segments costs one comparison and no rebuild.
    if (player_.zoomEditor() != editor_.data()) {
        attachEditor(player_.zoomEditor());
        shownZoomSegments_ = player_.zoomSegments();
        rebuild();
    } else if (player_.zoomSegments() != shownZoomSegments_) {
        shownZoomSegments_ = player_.zoomSegments();
        rebuild();
    }
}

void VideoTimeline::attachEditor(ZoomEditorController* editor) {
    // The old connection is dropped first; otherwise a replaced editor that lives on would still
    // trigger rebuild(), and attaching the same one twice would run it twice per change. A null
    // editor leaves no listener.
    if (editorListener_) disconnect(editorListener_);
    editor_ = editor;
    if (editor) editorListener_ = connect(editor, &ZoomEditorController::changed, this, &VideoTimeline::rebuild);
}

void VideoTimeline::rebuild() {
    refreshTimePill();
    refreshTools();
    refreshStatus();
    refreshZoomTrack();
}

void VideoTimeline::refreshTimePill() {
    QString text = "--:--";
    if (inputs_.hasDuration) text = formatTimelineTime(inputs_.positionMs) + " / " + formatTimelineTime(inputs_.durationMs);
    if (timePill_->text() != text) timePill_->setText(text);
}

void VideoTimeline::refreshTools() {
    const auto& l10n = textsAt(this);
    title_->setText(l10n.text("zoom.timeline"));
    // The tools need both an editor to act on and a known duration. Texts are set even while the
    // tools are hidden; what follows the early return reads editor_ unchecked and must stay behind
    // it.
    const bool tools = inputs_.hasDuration && editor_;
    addGroup_->setVisible(tools);
    selectionGroup_->setVisible(tools);
    addButton_->setLabel(l10n.text("zoom.addOne"));
    addButton_->setToolTip(l10n.text("zoom.addOneSegment"));
    addButton_->setAccessibleName(l10n.text("zoom.addOneSegment"));
    stickyButton_->setToolTip(l10n.text("zoom.keepAddingSegments"));
    stickyButton_->setAccessibleName(l10n.text("zoom.keepAddingSegments"));
    selectionMenu_->setToolTip(l10n.text("zoom.selectionTools"));
    selectionMenu_->setAccessibleName(l10n.text("zoom.selectionTools"));
    undoButton_->setTooltipText(l10n.text("zoom.undo"));
    closeButton_->setTooltipText(l10n.text("zoom.closeTimeline"));
    if (!tools) return;

    const auto mode = editor_->addMode();
    addButton_->setActive(mode != ZoomAddMode::off);
    stickyButton_->setActive(mode == ZoomAddMode::sticky);

    // No segments give an empty menu, segments without a selection give two entries, and a
    // selection adds the third. menuActions_ is kept because selectionMenuActions() reports it.
    menuActions_.clear();
    if (!editor_->displaySegments().empty()) {
        menuActions_ = {SelectionMenuAction::selectAfterPlayhead, SelectionMenuAction::selectAllVisible};
        if (editor_->hasSelection()) menuActions_.push_back(SelectionMenuAction::clearSelection);
    }
    std::vector<ui::AppMenuItem<SelectionMenuAction>> items;
    for (auto action : menuActions_) {
        const char* id = action == SelectionMenuAction::selectAfterPlayhead ? "zoom.selectAfterPlayhead"
                         : action == SelectionMenuAction::selectAllVisible  ? "zoom.selectAllVisible"
                                                                            : "zoom.clearSelection";
        items.push_back({action, l10n.text(id)});
    }
    ui::bindMenuButton<SelectionMenuAction>(selectionMenu_, std::move(items),
                                            [this](const SelectionMenuAction& a) { runSelectionMenuAction(a); });

    const int count = editor_->selectedCount();
    const auto theme = ui::themeOf(this);
    const QColor muted = ui::appTokensOf(this).mutedForeground;
    if (count > 0) {
        deleteButton_->setOnPressed([this] { handleDeleteSelected(); });
        deleteButton_->setColour(theme.colorScheme.error);
    } else {
        deleteButton_->setOnPressed({});
        deleteButton_->setColour(alpha(muted, 0.5));
    }
    deleteButton_->setTooltipText(count > 1 ? l10n.format("zoom.deleteN", {QString::number(count)})
                                            : l10n.text("zoom.deleteSelected"));
    if (editor_->canUndo()) {
        undoButton_->setOnPressed([this] { if (editor_) editor_->undo(); });
        undoButton_->setColour(muted);
    } else {
        undoButton_->setOnPressed({});
        undoButton_->setColour(alpha(muted, 0.4));
    }
    selectionChip_->setVisible(count > 0);
    if (count > 0) selectionChip_->set(TimelineGlyph::layers, l10n.format("zoom.nSelected", {QString::number(count)}));
}

void VideoTimeline::refreshStatus() {
    // The first match wins, and an add mode outranks the gestures. Only add modes fill the chip: a
    // left trim gives a line with the left arrow and hides the chip. Without an editor or a known
    // duration both stay empty.
    std::optional<std::pair<TimelineGlyph, QString>> chip, line;
    if (editor_ && inputs_.hasDuration) {
        const auto& l10n = textsAt(this);
        if (editor_->addMode() == ZoomAddMode::sticky) {
            chip = {{TimelineGlyph::pin, l10n.text("zoom.keepAdding")}};
            line = {{TimelineGlyph::pin, l10n.text("zoom.hintKeepAdding")}};
        } else if (editor_->addMode() == ZoomAddMode::oneShot) {
            chip = {{TimelineGlyph::add, l10n.text("zoom.addOne")}};
            line = {{TimelineGlyph::add, l10n.text("zoom.hintAddOne")}};
        } else if (editor_->trimmingSegmentId() && editor_->trimHandle() == TrimHandle::left) {
            line = {{TimelineGlyph::arrowLeft, l10n.text("zoom.trimStart")}};
        } else if (editor_->trimmingSegmentId() && editor_->trimHandle() == TrimHandle::right) {
            line = {{TimelineGlyph::arrowRight, l10n.text("zoom.trimEnd")}};
        } else if (editor_->movingSegmentId()) {
            line = {{TimelineGlyph::move, l10n.text("zoom.moving")}};
        } else if (editor_->isBandSelecting()) {
            line = {{TimelineGlyph::selectAll, l10n.text("zoom.selecting")}};
        }
    }
    modeChip_->setVisible(chip.has_value());
    if (chip) modeChip_->set(chip->first, chip->second);
    statusLine_->set(line);
}

void VideoTimeline::refreshZoomTrack() {
    // Without an editor the track can still show the player's segments, but its controller is null
    // and the selection fields stay unset. With neither an editor nor segments it is hidden.
    const bool shown = editor_ || !shownZoomSegments_.empty();
    zoomTrack_->setVisible(shown);
    if (!shown) return;
    ZoomTrack::Inputs in;
    in.segments = editor_ ? editor_->displaySegments() : shownZoomSegments_;
    in.durationMs = totalMs();
    in.positionMs = inputs_.positionMs;
    in.onSeek = [this](int64_t ms) { if (inputs_.onSeek) inputs_.onSeek(ms); };
    in.controller = editor_;
    in.onRequestFocus = [this] { requestTimelineFocus(); };
    if (editor_) {
        in.selectedSegmentIds = editor_->selectedSegmentIds();
        in.primarySelectedId = editor_->primaryId();
        in.canSingleEdit = editor_->canSingleEdit();
    }
    zoomTrack_->setInputs(std::move(in));
}

std::vector<VideoTimeline::SelectionMenuAction> VideoTimeline::selectionMenuActions() const { return menuActions_; }

void VideoTimeline::runSelectionMenuAction(SelectionMenuAction action) {
    if (!editor_) return;
    switch (action) {
    case SelectionMenuAction::selectAfterPlayhead: editor_->selectAllAfter(inputs_.positionMs); break;
    case SelectionMenuAction::selectAllVisible: editor_->selectAllVisible(); break;
    case SelectionMenuAction::clearSelection: editor_->clearSelection(); break;
    }
}

// ---- keys

void VideoTimeline::handleDeleteSelected() {
    if (editor_ && editor_->hasSelection()) editor_->deleteSelectedSegments();
}

void VideoTimeline::handleClearOrEscape() {
    if (editor_) editor_->handleEscapeAction();
}

void VideoTimeline::handleSelectAll() {
    if (editor_) editor_->selectAllVisible();
}

// Matches the key first and acts second, so that event() can ask with apply false whether a key is
// ours without running anything. The result tells whether the key was recognised, not whether it
// changed something.
bool VideoTimeline::handleKey(QKeyEvent* key, bool apply) {
    // Only these four modifiers count. Qt marks keypad keys with KeypadModifier, and masking it
    // out lets the keypad's Delete match; Shift+Delete and Ctrl+Shift+A still do not.
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    std::function<void()> action;
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && mods == Qt::NoModifier)
        action = [this] { handleDeleteSelected(); };
    else if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        action = [this] { handleClearOrEscape(); };
    else if (key->key() == Qt::Key_A && (mods == Qt::ControlModifier || mods == Qt::MetaModifier))
        action = [this] { handleSelectAll(); };
    if (!action) return false;
    if (apply) action();
    return true;
}

bool VideoTimeline::event(QEvent* event) {
    // Our keys win over window-wide shortcuts while the timeline has focus; key presses of the
    // controls inside that they leave unused come up to here.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a plain key press instead of firing a
        // shortcut. The action waits for that press; applying it here would run it twice.
        if (handleKey(static_cast<QKeyEvent*>(event), false)) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        if (handleKey(static_cast<QKeyEvent*>(event), true)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- look

void VideoTimeline::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Connected at the first show only; connecting at every show would run rebuild() several times
    // per refresh.
    if (relabelHooked_) return;
    relabelHooked_ = true;
    if (auto* app = PlatformApp::of(this)) connect(app, &PlatformApp::refreshRequested, this, &VideoTimeline::rebuild);
    rebuild();
}

void VideoTimeline::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The monospace font is derived anew from the theme and the pill's current font. Changing the
    // child's font sends no FontChange to the timeline, so this does not call itself.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        QFont mono = ui::appTypographyOf(this).mono.font(timePill_->font());
        timePill_->setFont(mono);
    }
}

void VideoTimeline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto tokens = ui::appTokensOf(this);
    const auto& theme = ui::themeOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(tokens.toolbarSurface.isValid() ? tokens.toolbarSurface : theme.card);
    p.drawRoundedRect(box, 12, 12);
    // At y 0.5 the one pixel line covers one row exactly and stays sharp; it starts and ends 12 px
    // in, where the rounded corners of radius 12 are over.
    p.setPen(QPen(alpha(tokens.border, 0.8), 1));
    p.drawLine(QPointF(12, 0.5), QPointF(width() - 12, 0.5));
    // The time pill's rounded background.
    const QRect pill = timePill_->geometry();
    // Drawn by the parent, so the label's text lands on top. Half the height as radius makes the
    // ends semicircles: a pill 24 px high gets a radius of 12.
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(tokens.trackSurface, 0.9));
    p.drawRoundedRect(QRectF(pill), pill.height() / 2.0, pill.height() / 2.0);
}

}  // namespace pelorin::app
