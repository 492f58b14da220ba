/*
 * Keeps the whole string in `full_` and hands QLabel either that or a copy shortened to the
 * present width. A theme change, a new style function or a new parent runs applyStyle, which sets
 * font and colours before eliding, because the cut depends on the font; a resize repeats only the
 * elision. The one-line size hint measures `full_`, not the shortened text, so an elided label
 * still asks for its full width.
 */
#include "App/ui/platform/widgets/styled_label.h"

#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QFontMetrics>

namespace pelorin::ui {

StyledLabel::StyledLabel(const QString& text, StyleFn style, Lines lines, QWidget* parent)
    : QLabel(parent), full_(text), style_(std::move(style)), lines_(lines) {
    setWordWrap(lines_ == Lines::wrap);
    setTextFormat(Qt::PlainText);
    // Ignored lets a layout squeeze the label below its hint, so a long text does not widen the
    // window.
    if (lines_ == Lines::one) setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(&ThemeHost::instance(), &ThemeHost::themeChanged, this, &StyledLabel::applyStyle);
    applyStyle();
}

void StyledLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    applyElision();
    updateGeometry();
}

void StyledLabel::setStyleFn(StyleFn style) {
    style_ = std::move(style);
    applyStyle();
}

void StyledLabel::alignToLeadingEdge(Qt::Alignment vertical) {
    leadingVertical_ = vertical;
    applyLeadingEdge();
}

// QLabel aligns plain text by the text's own direction: a path reads left to right and so
// would sit on the left of a right-to-left row.
void StyledLabel::applyLeadingEdge() {
    // Until alignToLeadingEdge is called this is empty, and a change of direction leaves the
    // alignment alone.
    if (!leadingVertical_) return;
    setAlignment(*leadingVertical_ | Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
}

// `style_` must hold a function: calling an empty std::function throws, and the constructor
// already gets here.
TextStyle StyledLabel::textStyle() const { return style_(themeOf(this)); }

void StyledLabel::applyStyle() {
    const TextStyle s = textStyle();
    setFont(s.font(QWidget::font()));
    setOwnColours(this, {{QPalette::WindowText, s.colour}, {QPalette::Text, s.colour}});
    applyElision();
}

void StyledLabel::applyElision() {
    if (lines_ == Lines::wrap) {
        setText(full_);
        return;
    }
    const QFontMetrics fm(font());
    setText(fm.elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width())));
}

QSize StyledLabel::sizeHint() const {
    if (lines_ == Lines::wrap) return QLabel::sizeHint();
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(full_) + m.left() + m.right() + 1,
            std::max(fm.height(), textStyle().lineHeight()) + m.top() + m.bottom()};
}

QSize StyledLabel::minimumSizeHint() const {
    if (lines_ == Lines::wrap) return QLabel::minimumSizeHint();
    // A minimum width of zero allows any narrowing; the height stays that of the full hint.
    return {0, sizeHint().height()};
}

void StyledLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    applyElision();
}

void StyledLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange) applyStyle();
    if (event->type() == QEvent::LayoutDirectionChange) applyLeadingEdge();
}

}  // namespace pelorin::ui
