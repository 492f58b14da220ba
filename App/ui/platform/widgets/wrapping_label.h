#pragma once
// A label of plain text that shows all of it: lines break between words and, where a word is
// wider than the line (a long path), inside the word, so no text is ever cut off. Its height
// follows its width (heightForWidth), the text reads in the widget's layout direction from the
// leading edge and sits in the middle of a taller box.
// Threads and ownership: main thread; a plain child widget.
#include <QLabel>

class QTextLayout;

namespace pelorin::ui {

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The lines the text takes at `width` pixels of text.
    int lineCount(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the text out at `width` and returns its height.
    qreal layOut(QTextLayout& layout, qreal width) const;
    int textHeight(int textWidth) const;
};

}  // namespace pelorin::ui
