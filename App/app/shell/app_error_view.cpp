/*
 * Builds a self-contained error panel from a plain widget and one label, with its text and layout
 * direction both taken from the locale passed in. The parent owns the returned view; with a null
 * parent the caller does.
 */
#include "App/app/shell/app_error_view.h"

#include "App/l10n/app_localizations.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelorin::app {

QWidget* AppErrorViewBuilder::build(QWidget* parent, const QLocale& systemLocale) {
    const AppLocalizations& l10n = AppLocalizations::lookup(systemLocale);
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("app_error_view"));
    // A plain child widget does not fill its background by default, so without this the Window
    // colour set below would not show.
    view->setAutoFillBackground(true);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFF202020));
    pal.setColor(QPalette::WindowText, Qt::white);
    view->setPalette(pal);
    view->setLayoutDirection(l10n.direction());
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* text = new QLabel(l10n.text("error.rendering"), view);
    text->setObjectName(QStringLiteral("app_error_text"));
    text->setAlignment(Qt::AlignCenter);
    text->setPalette(pal);
    layout->addWidget(text, 0, Qt::AlignCenter);
    return view;
}

}  // namespace pelorin::app
