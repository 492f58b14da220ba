// The UI library's entry: the engine calls PelorinAppMain once, on the main thread, after the
// native window's set-up.
#include "Engine/AppHost.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT void PelorinAppMain(pelorin::engine::AppHost* host) {
    QWidget* root = host->rootWidget();
    auto* layout = new QVBoxLayout(root);
    auto* title = new QLabel(QStringLiteral("Pelorin"), root);
    title->setObjectName(QStringLiteral("appTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
}
