/*
 * Builds a centred spinner and text over a gradient, and holds the gradient painting that
 * HomeShell uses for its own background too.
 */
#include "App/app/home/shell/home_loading_view.h"

#include "App/app/home/shell/hero_panel.h"
#include "App/ui/theme/theme_host.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace pelorin::app {

// The gradient runs from the widget's top left to its bottom right corner, so it stretches with
// the widget instead of being cut off.
void paintBackgroundGradient(QPainter& p, const QWidget* w) {
    const auto g = ui::appTokensOf(w).backgroundGradient;
    QLinearGradient gradient(QPointF(0, 0), QPointF(w->width(), w->height()));
    gradient.setColorAt(0, g.from);
    gradient.setColorAt(1, g.to);
    p.fillRect(w->rect(), gradient);
}

HomeLoadingView::HomeLoadingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("home_loading_view"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(new BusySpinner(36, this), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    text_ = new QLabel(QStringLiteral("Loading your settings..."), this);
    text_->setObjectName(QStringLiteral("home_loading_text"));
    column->addWidget(text_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The gradient's colours are read at paint time, so a repaint is enough to take on a new
    // theme.
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
}

void HomeLoadingView::setText(const QString& text) { text_->setText(text); }

void HomeLoadingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBackgroundGradient(p, this);
}

}  // namespace pelorin::app
