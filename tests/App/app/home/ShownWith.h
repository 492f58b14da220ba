#pragma once
// Remembers whether a label was on screen with a text, and the whole text it showed then: a
// notice that clears itself after a few seconds can come and go between two looks of a starved
// test.
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <optional>

namespace pelorin::test {

class ShownWith : public QObject {
public:
    ShownWith(QLabel* label, QString text) : label_(label), text_(std::move(text)) {
        if (label) label->installEventFilter(this);
    }
    bool seen() const { return shown_ || showsNow(); }
    // The label's text when it was seen with the text; empty before.
    QString shownText() const { return showsNow() ? label_->text() : shown_.value_or(QString()); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::Show || e->type() == QEvent::Paint) && label_ && label_->text().contains(text_))
            shown_ = label_->text();
        return false;
    }

private:
    bool showsNow() const { return label_ && label_->isVisible() && label_->text().contains(text_); }

    QPointer<QLabel> label_;
    QString text_;
    std::optional<QString> shown_;
};

}  // namespace pelorin::test
