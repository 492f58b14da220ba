#pragma once
// Two controls of the camera overlay section: the 2 x 2 grid of corner buttons and the
// wrapping row of border circles. Both show the caller's value and report taps.
#include "App/core/overlay/overlay_mode.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pelorin::app {

// One corner button: its arrow, drawn selected with a primary-coloured border and fill.
class CornerButton : public QAbstractButton {
    Q_OBJECT
public:
    CornerButton(OverlayPosition corner, QWidget* parent = nullptr);
    OverlayPosition corner() const { return corner_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayPosition corner_;
    bool selected_ = false;
};

class CornerPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 120;
    explicit CornerPicker(std::function<void(OverlayPosition)> onPicked, QWidget* parent = nullptr);
    // No corner is selected while `custom` is set.
    void setPosition(OverlayPosition position, bool custom);
    CornerButton* button(OverlayPosition corner) const;

private:
    std::vector<CornerButton*> buttons_;
    std::function<void(OverlayPosition)> onPicked_;
};

// One border circle: none, a preset colour, or the custom colour.
class BorderCircle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 36;
    BorderCircle(OverlayBorder preset, QWidget* parent = nullptr);
    OverlayBorder preset() const { return preset_; }
    void setColour(uint32_t argb);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {kSize + 8, kSize + 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayBorder preset_;
    uint32_t colour_ = 0;
    bool selected_ = false;
};

class BorderSwatches : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 12;
    explicit BorderSwatches(std::function<void(OverlayBorder)> onPicked, QWidget* parent = nullptr);
    // The custom circle shows only while the preset is custom, in `customArgb`.
    void setBorder(OverlayBorder preset, uint32_t customArgb);
    BorderCircle* circle(OverlayBorder preset) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    std::vector<BorderCircle*> visibleCircles() const;

    std::vector<BorderCircle*> circles_;
    std::function<void(OverlayBorder)> onPicked_;
};

// A 28 px circle in a colour, outlined in the divider colour; tapping it reports.
class ColourSwatch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColourSwatch(QWidget* parent = nullptr);
    void setColour(uint32_t argb);
    uint32_t colour() const { return colour_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t colour_ = 0;
};

}  // namespace pelorin::app
