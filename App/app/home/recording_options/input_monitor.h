#pragma once
// The live input-level monitor of the selected microphone: a compact row (40 px) or an
// expanded panel (96 px), both with a level bar and the reading (dBFS, or "Low input").
// A new level repaints the level bar and the reading only; the reading and the "Low input" pill
// cross-fade in 140 ms once animations are on. The monitor is never locked.
// Threads and ownership: main thread; owned by the audio section's monitor slot.
#include "App/app/home/recording_options/animated_slot.h"
#include "App/app/home/recording_options/cross_fade_box.h"

#include <QWidget>

#include <functional>

namespace pelorin::ui {
class AppIconButton;
class StyledLabel;
}  // namespace pelorin::ui

namespace pelorin::app {

enum class MicMonitorVisibility { hidden, compact, expanded };

// The stored text of a member ("hidden", "compact", "expanded"), and the member of a text.
QString micMonitorStorageValue(MicMonitorVisibility v);
std::optional<MicMonitorVisibility> micMonitorFromStorageValue(const QString& text);

struct MicLevel {
    double linear = 0;
    double dbfs = -160;
    bool low = false;
    bool operator==(const MicLevel&) const = default;
};

// The bar: the linear level clamped to 0..1, in the primary colour (the error colour when low).
class LevelBar : public QWidget {
    Q_OBJECT
public:
    LevelBar(int barHeight, QWidget* parent = nullptr);
    void setLevel(double linear, bool low);
    double level() const { return level_; }
    bool isLow() const { return low_; }
    int paintCount() const { return paints_; }
    QSize sizeHint() const override { return {120, height_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int height_;
    double level_ = 0;
    bool low_ = false;
    int paints_ = 0;
};

class InputMonitor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactHeight = 40;
    static constexpr int kExpandedHeight = 96;
    static constexpr int kCrossFadeMs = 140;
    static constexpr int kMinBarWidth = 40;

    InputMonitor(MicMonitorVisibility visibility, MicLevel level, std::function<void()> onToggle,
                 QWidget* parent = nullptr);

    void setLevel(const MicLevel& level);
    // Before this, a change of the reading's form is immediate.
    void setAnimated(bool animated) { animated_ = animated; }
    // Holds the dBFS reading and the "Low input" pill, one of them current.
    CrossFadeBox* readingBox() const { return readingBox_; }
    MicLevel level() const { return level_; }
    MicMonitorVisibility visibility() const { return visibility_; }
    LevelBar* levelBar() const { return bar_; }
    QString readingText() const;

    // "-23.4 dBFS".
    static QString dbfsText(double dbfs);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relabel();
    void applyReading();

    MicMonitorVisibility visibility_;
    MicLevel level_;
    std::function<void()> onToggle_;
    bool animated_ = false;
    LevelBar* bar_;
    CrossFadeBox* readingBox_;
    ui::StyledLabel* title_;
    ui::StyledLabel* reading_;
    ui::StyledLabel* lowPill_;
    ui::StyledLabel* status_ = nullptr;
    ui::AppIconButton* chevron_;
};

}  // namespace pelorin::app
