#include "App/app/settings/widgets/section_page.h"

#include <QVBoxLayout>

namespace pelorin::app {

SectionPage::SectionPage(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("settings_section_page"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("settings_section_content"));
    viewport()->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(0);
    column_->addSpacing(24);
    column_->addStretch(1);
    setWidget(content_);
    // setWidget fills the content with the palette it had when it was polished, which a
    // theme switch does not change: the window's background shows through instead.
    content_->setAutoFillBackground(false);
}

void SectionPage::add(QWidget* child) {
    child->setParent(content_);
    column_->insertWidget(column_->count() - 2, child);
}

void SectionPage::addGap(int height) { column_->insertSpacing(column_->count() - 2, height); }

SectionPage* buildSectionPage(const std::vector<QWidget*>& children, QWidget* parent) {
    auto* page = new SectionPage(parent);
    for (auto* child : children) page->add(child);
    return page;
}

}  // namespace pelorin::app
