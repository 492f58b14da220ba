#pragma once
// VideoTimeline: the strip under the inline preview. A header with the title, the zoom tools
// (add one, keep adding, the selection menu, delete, undo, the selection count), the time
// pill and the close button; a status line for the editor's gesture; the zoom track; and the
// scrub bar over the time ruler. Seeks and peeks go to the player only through the callbacks;
// zoom edits go only to the player's attached ZoomEditorController. Keys while it has focus:
// Delete/Backspace delete the selection, Escape leaves an add mode or clears, Ctrl+A (or
// Super+A) selects every segment.
// Threads and ownership: main thread; borrows the player (and through it the editor).
#include "App/core/preview/player_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace pelorin::ui {
class AppIconButton;
class AppMenuButton;
}

namespace pelorin::app {

class ScrubArea;
class TimelineStatusChip;
class TimelineStatusLine;
class TimelineToggleButton;
class TimelineToolbarGroup;
class ZoomTrack;

class VideoTimeline : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        int64_t durationMs = 0;
        int64_t positionMs = 0;
        bool hasDuration = false;
        std::function<void(int64_t)> onSeek;
        std::function<void(int64_t)> onPeek;
        std::function<void()> onClosePreview;
        std::function<void()> onPeekEnd;
    };
    enum class SelectionMenuAction { selectAfterPlayhead, selectAllVisible, clearSelection };

    VideoTimeline(PlayerController& player, Inputs inputs, QWidget* parent = nullptr);

    // The player's triple changed: moves the playhead and the pill, and the tools when the
    // duration became known or unknown.
    void setTimes(int64_t durationMs, int64_t positionMs, bool hasDuration);

    int64_t totalMs() const;
    ZoomEditorController* editor() const { return editor_; }
    ZoomTrack* zoomTrack() const { return zoomTrack_; }
    ScrubArea* scrubArea() const { return scrubArea_; }
    QLabel* timePill() const { return timePill_; }
    // The selection menu's entries as offered now.
    std::vector<SelectionMenuAction> selectionMenuActions() const;
    void runSelectionMenuAction(SelectionMenuAction action);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void watchPointerPresses();
    void followPlayer();
    void attachEditor(ZoomEditorController* editor);
    void rebuild();
    void refreshTimePill();
    void refreshTools();
    void refreshStatus();
    void refreshZoomTrack();
    void requestTimelineFocus();
    bool handleKey(QKeyEvent* key, bool apply);
    void handleDeleteSelected();
    void handleClearOrEscape();
    void handleSelectAll();

    PlayerController& player_;
    Inputs inputs_;
    QPointer<ZoomEditorController> editor_;
    QMetaObject::Connection editorListener_;
    std::vector<ZoomSegment> shownZoomSegments_;

    QWidget* titleIcon_ = nullptr;
    QLabel* title_ = nullptr;
    TimelineStatusChip* modeChip_ = nullptr;
    TimelineToolbarGroup* addGroup_ = nullptr;
    TimelineToggleButton* addButton_ = nullptr;
    TimelineToggleButton* stickyButton_ = nullptr;
    TimelineToolbarGroup* selectionGroup_ = nullptr;
    ui::AppMenuButton* selectionMenu_ = nullptr;
    ui::AppIconButton* deleteButton_ = nullptr;
    ui::AppIconButton* undoButton_ = nullptr;
    TimelineStatusChip* selectionChip_ = nullptr;
    QLabel* timePill_ = nullptr;
    ui::AppIconButton* closeButton_ = nullptr;
    TimelineStatusLine* statusLine_ = nullptr;
    ZoomTrack* zoomTrack_ = nullptr;
    ScrubArea* scrubArea_ = nullptr;
    std::vector<SelectionMenuAction> menuActions_;
    bool relabelHooked_ = false;
};

}  // namespace pelorin::app
