/*
 * Places a native view inside a Qt widget on first show and gives it back on destruction. The two
 * ends are tied by viewId_, which is set only after a successful creation and without which the
 * destructor releases nothing. A failed creation is logged and leaves the host empty.
 */
#include "App/app/home/preview/inline_preview.h"

#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/native/platform_views.h"

#include <QMetaObject>
#include <QVBoxLayout>

namespace pelorin::app {

InlinePreview::InlinePreview(std::function<void(int64_t)> onViewCreated, QWidget* parent)
    : QWidget(parent), onViewCreated_(std::move(onViewCreated)) {
    setObjectName("inline_preview_host");
    setLayoutDirection(Qt::LeftToRight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

InlinePreview::~InlinePreview() {
    if (viewId_) {
        // Unparented first, so that ~QWidget does not delete the view as a child while dispose()
        // releases it by id.
        if (view_) view_->setParent(nullptr);
        (void)PlatformViews::dispose(*viewId_);
    }
}

void InlinePreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (mountRequested_) return;
    // Set before the attempt, so a failed creation is not tried again on later shows.
    mountRequested_ = true;
    mountNativeView();
}

void InlinePreview::mountNativeView() {
    auto made = PlatformViews::create(kViewType, engine::EncodableValue(engine::EncodableMap{}));
    if (!made) {
        Log::e("Preview", "Could not create the inline preview view", made.error().description);
        return;
    }
    viewId_ = made.value().viewId;
    view_ = made.value().widget;
    view_->setLayoutDirection(Qt::LeftToRight);
    layout()->addWidget(view_);
    view_->show();
    const int64_t id = *viewId_;
    // Runs from the event loop; Qt drops the call if this host is destroyed before then.
    QMetaObject::invokeMethod(
        this, [this, id] { if (onViewCreated_) onViewCreated_(id); }, Qt::QueuedConnection);
}

}  // namespace pelorin::app
