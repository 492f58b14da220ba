#pragma once
// The small painted pieces of the home toolbar: the pills, the text action, the Export and
// settings buttons, and the export progress indicator. Colours come from the theme in force.
#include "App/app/home/shell/home_glyphs.h"
#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/theme/app_theme_tokens.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelorin::app {

// A fully rounded pill: a 12-pixel icon and a bold text in the tone's colours.
class ToolbarPill : public QWidget {
    Q_OBJECT
public:
    using ToneFn = std::function<ui::AppToneColors(const ui::AppThemeTokens&)>;
    ToolbarPill(HomeGlyph glyph, ToneFn tone, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    HomeGlyph glyph_;
    ToneFn tone_;
    QString text_;
};

// A tappable label in a given colour, weight 700.
class ToolbarTextAction : public QAbstractButton {
    Q_OBJECT
public:
    using ColourFn = std::function<QColor(const QWidget*)>;
    ToolbarTextAction(const QString& label, ColourFn colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    ColourFn colour_;
};

// The plain Export button: download icon, a 6 gap and the label, on black at 8 %.
class ToolbarExportButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToolbarExportButton(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
};

// The 34 x 34 settings button: an 18-pixel gear on black at 6 %.
class ToolbarSettingsButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToolbarSettingsButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An activity indicator of radius 6: spinning while the progress is unknown, else drawn to it.
class ToolbarProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarProgressIndicator(QWidget* parent = nullptr);
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return progress_; }
    bool spinning() const { return spin_.isActive(); }
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpin();
    std::optional<double> progress_;
    QTimer spin_;
    int angle_ = 0;
};

}  // namespace pelorin::app
