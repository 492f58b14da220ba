#pragma once
// A label whose font and colour come from a theme text style, kept in step with the theme
// (also through a theme animation). One-line labels end in an ellipsis when narrow.
#include "App/ui/theme/theme_data.h"

#include <QLabel>
#include <functional>
#include <optional>

namespace pelorin::ui {

class StyledLabel : public QLabel {
    Q_OBJECT
public:
    using StyleFn = std::function<TextStyle(const ThemeData&)>;

    enum class Lines { one, wrap };

    StyledLabel(const QString& text, StyleFn style, Lines lines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    void setStyleFn(StyleFn style);
    // Keeps the text at the leading edge of the layout direction, whatever the direction of
    // the text itself (a path, or a title that is English in a right-to-left window).
    void alignToLeadingEdge(Qt::Alignment vertical = Qt::AlignVCenter);
    TextStyle textStyle() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();
    void applyElision();
    void applyLeadingEdge();

    QString full_;
    StyleFn style_;
    Lines lines_;
    std::optional<Qt::Alignment> leadingVertical_;
};

}  // namespace pelorin::ui
