#include "App/app/permissions/screens/permissions_gate.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pelorin::app {

PermissionsGate::PermissionsGate(NativeBridge& bridge, QWidget* child, QWidget* parent)
    : QWidget(parent), controller_(bridge), child_(child) {
    setObjectName(QStringLiteral("permissions_gate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    loading_ = new QWidget(stack_);
    loading_->setObjectName(QStringLiteral("permissions_gate_loading"));
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* spinner = new QProgressBar(loading_);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(loading_);
    stack_->addWidget(child_);
    stack_->setCurrentWidget(loading_);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) controller_.refresh().detach();
    });
    start().detach();
}

PermissionsGate::~PermissionsGate() { alive_.reset(); }

Task<void> PermissionsGate::start() {
    std::weak_ptr<bool> alive = alive_;
    co_await controller_.refresh();
    if (alive.expired()) co_return;
    bool seen = co_await controller_.getOnboardingSeen();
    if (alive.expired()) co_return;
    seen_ = seen;
    ready_ = true;
    stack_->setCurrentWidget(child_);
}

}  // namespace pelorin::app
