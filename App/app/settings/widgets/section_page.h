#pragma once
// A settings section's page: its children top to bottom in a vertically scrolling column with
// 16 px padding on every side, followed by a 24 px spacer.
#include <QScrollArea>

#include <vector>

class QVBoxLayout;

namespace pelorin::app {

class SectionPage : public QScrollArea {
    Q_OBJECT
public:
    explicit SectionPage(QWidget* parent = nullptr);
    // Children and fixed gaps, in order, before the closing spacer.
    void add(QWidget* child);
    void addGap(int height);
    // Inserts `child` at the top (a notice that comes and goes).
    QVBoxLayout* column() const { return column_; }
    QWidget* content() const { return content_; }

private:
    QWidget* content_;
    QVBoxLayout* column_;
};

// A section page of `children`, in order.
SectionPage* buildSectionPage(const std::vector<QWidget*>& children, QWidget* parent = nullptr);

}  // namespace pelorin::app
