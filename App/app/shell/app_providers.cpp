/*
 * Creates controllers on demand and wires them to each other. Each accessor goes through
 * provide(), which stores the object by type and records the creation order that the destructor
 * follows backwards. The bridge and settings are held by reference and must outlive the
 * controllers.
 */
#include "App/app/shell/app_providers.h"

#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/devices/device_controller.h"
#include "App/core/preview/player_controller.h"

namespace pelorin::app {

AppProviders::~AppProviders() {
    // Disposed in the reverse order of creation.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) owned_.erase(*it);
}

RecordingController& AppProviders::recording() {
    return provide<RecordingController>([this] { return std::make_unique<RecordingController>(bridge_, settings_); });
}

PlayerController& AppProviders::player() {
    // Read before provide(), which raises the count: the workflow is bound only on the call that
    // creates the player.
    const bool fresh = createdCount<PlayerController>() == 0;
    PlayerController& player =
        provide<PlayerController>([this] { return std::make_unique<PlayerController>(bridge_); });
    if (fresh) {
        RecordingController& workflow = recording();
        // The lambda copies the recording state into a new snapshot at each call, so the player
        // sees current values.
        player.bindWorkflow(&workflow, [&workflow] {
            const auto& s = workflow.state();
            return PreviewWorkflowState{s.phase, s.sessionId, s.previewPath, s.finalizedRecordingPath};
        });
    }
    return player;
}

DeviceController& AppProviders::devices() {
    return provide<DeviceController>([this] { return std::make_unique<DeviceController>(bridge_); });
}

OverlayController& AppProviders::overlay() {
    return provide<OverlayController>([this] { return std::make_unique<OverlayController>(bridge_); });
}

PostProcessingController& AppProviders::postProcessing() {
    // Fetching the player first puts it earlier in the creation order, so post-processing, which
    // holds a reference to it, is destroyed before it.
    PlayerController& p = player();
    return provide<PostProcessingController>([this, &p] {
        return std::make_unique<PostProcessingController>(bridge_, p, settings_, PelorinTelemetry::shared());
    });
}

// The search starts at the widget itself and climbs its parents; a null widget gives null. The
// cast is unchecked, so the property must only ever hold an AppProviders.
AppProviders* AppProviders::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property("pelorinProviders");
        if (v.isValid()) return static_cast<AppProviders*>(v.value<QObject*>());
    }
    return nullptr;
}

}  // namespace pelorin::app
