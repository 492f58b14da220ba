#pragma once
// A titled group: a header line (upper-cased when asked) with an optional trailing icon
// button, then the child. An empty title leaves the child alone, without a header.
#include <QWidget>

namespace pelorin::ui {

class AppIconButton;
class StyledLabel;

class AppSection : public QWidget {
    Q_OBJECT
public:
    AppSection(const QString& title, QWidget* child, QWidget* parent = nullptr,
               AppIconButton* trailing = nullptr, bool uppercase = true, int spacing = 8);

    void setTitle(const QString& title);
    QString shownTitle() const;
    QWidget* header() const { return header_; }
    QWidget* child() const { return child_; }

private:
    QString title_;
    bool uppercase_;
    QWidget* header_;
    StyledLabel* titleLabel_;
    QWidget* child_;
};

}  // namespace pelorin::ui
