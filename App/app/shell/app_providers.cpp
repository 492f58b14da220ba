#include "App/app/shell/app_providers.h"

namespace pelorin::app {

AppProviders::~AppProviders() {
    // Disposed in the reverse order of creation.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) owned_.erase(*it);
}

AppProviders* AppProviders::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property("pelorinProviders");
        if (v.isValid()) return static_cast<AppProviders*>(v.value<QObject*>());
    }
    return nullptr;
}

}  // namespace pelorin::app
