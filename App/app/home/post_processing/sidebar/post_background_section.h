#pragma once
// PostBackgroundSection: the background image (thumbnail, name, remove, pick) and the
// background colour (seven swatches, the first meaning none, and "More colors").
#include "App/app/home/post_processing/sidebar/post_sidebar_model.h"

#include <QWidget>

#include <array>

class QLabel;

namespace pelorin::ui {
class AppButton;
class StyledLabel;
}  // namespace pelorin::ui

namespace pelorin::app {

class AppLocalizations;

// One round colour swatch, 36 px; `argb` none is the no-colour swatch.
class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    ColorSwatch(std::optional<uint32_t> argb, std::function<void()> onClick, QWidget* parent);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<uint32_t> argb_;
    std::function<void()> onClick_;
    bool selected_ = false;
};

class PostBackgroundSection : public QWidget, public PostSidebarSection {
    Q_OBJECT
public:
    static constexpr std::array<uint32_t, 6> kSwatches{0xFFF44336, 0xFF8957E5, 0xFF4CAF50,
                                                       0xFFFFC107, 0xFF9C27B0, 0xFFFFFFFF};
    // The text ids of the swatches' spoken names, in the same order.
    static constexpr std::array<const char*, 6> kSwatchNames{"edit.swatch.red",   "edit.swatch.violet",
                                                             "edit.swatch.green", "edit.swatch.amber",
                                                             "edit.swatch.purple", "edit.swatch.white"};

    PostBackgroundSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks, QWidget* parent);
    void showValues(const PostSidebarValues& v) override;
    // Opens the colour dialog starting from the current colour (white when none).
    void openColorDialog();

private:
    const AppLocalizations& l10n_;
    const PostSidebarCallbacks& callbacks_;
    PostSidebarValues shown_;
    QWidget* imageRow_;
    QLabel* thumbnail_;
    ui::StyledLabel* imageName_;
    ui::AppButton* pick_;
    ui::AppButton* moreColors_;
    std::vector<ColorSwatch*> swatches_;
    std::optional<std::string> thumbnailPath_;
};

}  // namespace pelorin::app
