#include "App/app/home/home_page.h"

#include "App/app/shell/platform_app.h"

#include <QTimer>
#include <QVBoxLayout>

namespace pelorin::app {

HomePage::HomePage(const QString& title, AppScope scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("home_page"));
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("home_title"));
    title_->setAccessibleName(QStringLiteral("home_title"));
    title_->setAlignment(Qt::AlignCenter);
    QFont font = title_->font();
    font.setPointSize(24);
    font.setBold(true);
    title_->setFont(font);
    layout->addWidget(title_);
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (bound_) return;
    bound_ = true;
    if (auto* app = PlatformApp::of(this)) connect(app, &PlatformApp::refreshRequested, this, &HomePage::refresh);
    refresh();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { attachNativeStrings(); });
}

void HomePage::refresh() {
    title_->setText(PlatformApp::l10nOf(this).appTitle());
    attachNativeStrings();
}

void HomePage::attachNativeStrings() {
    if (auto* app = PlatformApp::of(this)) app->nativeStrings().attachContext(&app->l10n());
}

}  // namespace pelorin::app
