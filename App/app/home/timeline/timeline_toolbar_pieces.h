#pragma once
// The small painted pieces of the timeline's header: a toggle icon button (active: primary on
// a faint primary fill with a primary border; inactive: muted), a status chip (12 px icon and
// bold text in a pill), the status line (14 px icon and one elided line, cross-fading over
// 160 ms) and the rounded group box around a row of controls.
#include "App/app/home/timeline/timeline_icons.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QVariantAnimation;

namespace pelorin::app {

class TimelineToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    TimelineToggleButton(TimelineGlyph glyph, std::function<void()> onTap, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setLabel(const QString& label);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineGlyph glyph_;
    std::function<void()> onTap_;
    bool active_ = false;
};

class TimelineStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit TimelineStatusChip(QWidget* parent = nullptr);
    void set(TimelineGlyph glyph, const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont() const;
    TimelineGlyph glyph_ = TimelineGlyph::add;
    QString text_;
};

class TimelineStatusLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 160;
    explicit TimelineStatusLine(QWidget* parent = nullptr);
    // Shows `text` with `glyph`, or fades out and hides when absent.
    void set(std::optional<std::pair<TimelineGlyph, QString>> line);
    QString text() const { return text_; }
    bool shown() const { return shown_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fade(double from, double to, bool hideAtEnd);
    TimelineGlyph glyph_ = TimelineGlyph::add;
    QString text_;
    bool shown_ = false;
    QGraphicsOpacityEffect* opacity_;
    QPointer<QVariantAnimation> animation_;
};

class TimelineToolbarGroup : public QWidget {
    Q_OBJECT
public:
    explicit TimelineToolbarGroup(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};

}  // namespace pelorin::app
