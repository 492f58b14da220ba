/*
 * Relays bridge events and controller changes to the callbacks given at construction, and drives
 * the overlay and the post-processing from the recording workflow. bind() fills the bridge slots
 * and connects the listeners; unbind() undoes both. Workflow changes are compared with the last
 * recording flag and the attached session id, so a repeated notification does not repeat the side
 * effects.
 */
#include "App/app/home/actions/home_bindings.h"

#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/countdown_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/devices/device_controller.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace pelorin::app {

HomeBindings::HomeBindings(HomeScope scope, HomeBindingCallbacks callbacks, QObject* parent)
    : QObject(parent), scope_(scope), callbacks_(std::move(callbacks)) {}

HomeBindings::~HomeBindings() { unbind(); }

void HomeBindings::bind() {
    // Without this guard a second call would connect the listeners again, and one change would be
    // reported twice.
    if (bound_) return;
    bound_ = true;
    QCoreApplication::instance()->installEventFilter(this);

    // The lambdas stored in the bridge capture this, so unbind() has to empty the slots before the
    // bindings are destroyed.
    NativeBridge& bridge = scope_.app.bridge;
    auto toggle = [this] {
        if (callbacks_.onToggleRecording) callbacks_.onToggleRecording();
    };
    bridge.onIndicatorStopTapped = toggle;
    bridge.onMenuBarToggleRequest = toggle;
    bridge.onExportProgress = [this](double p) {
        if (callbacks_.onExportProgress) callbacks_.onExportProgress(p);
    };
    bridge.onExportInputCutShort = [this](double end, double declared) {
        if (callbacks_.onExportInputCutShort) callbacks_.onExportInputCutShort(end, declared);
    };
    bridge.onExportNotSynced = [this] {
        if (callbacks_.onExportNotSynced) callbacks_.onExportNotSynced();
    };
    bridge.onPreRecordingBarAction = [this](std::string type, const std::optional<engine::EncodableMap>& payload) {
        if (callbacks_.onNativeBarAction) callbacks_.onNativeBarAction(type, payload);
    };
    bridge.onNativeSelectionChanged = [this](std::string type, const engine::EncodableValue& id) {
        if (callbacks_.onNativeSelectionChanged) callbacks_.onNativeSelectionChanged(type, id);
    };

    connections_.push_back(
        connect(&scope_.recording, &ChangeNotifier::changed, this, &HomeBindings::handleWorkflowChanged));
    auto changed = [this] {
        if (callbacks_.onControllersChanged) callbacks_.onControllersChanged();
    };
    // The UI state is left out of this list because its changes are filtered by
    // handleUiStateChanged() first.
    for (ChangeNotifier* source : std::initializer_list<ChangeNotifier*>{
             &scope_.devices, &scope_.overlay, &scope_.countdown, &scope_.app.settings, &bridge.updateAvailable()})
        connections_.push_back(connect(source, &ChangeNotifier::changed, this, changed));
    // Taken before connecting, so that a later UI state change with the same target mode compares
    // equal and is not reported.
    lastTargetMode_ = scope_.uiState.targetMode();
    connections_.push_back(
        connect(&scope_.uiState, &ChangeNotifier::changed, this, &HomeBindings::handleUiStateChanged));
    // Catches up with the state that exists already: a session waiting in openingPreview is
    // attached now instead of at the next change.
    handleWorkflowChanged();
}

void HomeBindings::unbind() {
    if (!bound_) return;
    bound_ = false;
    // The application object may be gone when the destructor makes this call. The bridge, used
    // below, must still be alive.
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    for (auto& c : connections_) disconnect(c);
    connections_.clear();
    NativeBridge& bridge = scope_.app.bridge;
    bridge.onIndicatorStopTapped = nullptr;
    bridge.onMenuBarToggleRequest = nullptr;
    bridge.onExportProgress = nullptr;
    bridge.onExportInputCutShort = nullptr;
    bridge.onExportNotSynced = nullptr;
    bridge.onPreRecordingBarAction = nullptr;
    bridge.onNativeSelectionChanged = nullptr;
}

bool HomeBindings::eventFilter(QObject* watched, QEvent* event) {
    // Escape cancels the countdown wherever the keyboard focus is. Qt delivers one key press to
    // several receivers up the parent chain: only the first, a widget or window, is taken.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        scope_.countdown.active() && watched->isWidgetType()) {
        scope_.countdown.cancel();
        scope_.recording.cancelPendingStartIntent();
        // Consumed, so the widget with the focus does not act on the same Escape.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void HomeBindings::handleUiStateChanged() {
    const DisplayTargetMode mode = scope_.uiState.targetMode();
    if (lastTargetMode_ == mode) return;
    // Stored before the callback, so a change raised from inside it is compared with the new mode.
    lastTargetMode_ = mode;
    if (callbacks_.onControllersChanged) callbacks_.onControllersChanged();
}

void HomeBindings::handleWorkflowChanged() {
    RecordingController& rc = scope_.recording;
    const bool recording = rc.isRecording();
    // The optional starts empty and an empty optional differs from false too, so the first call
    // passes the flag on even when nothing is being recorded.
    if (lastIsRecording_ != recording) {
        scope_.overlay.updateRecordingState(recording);
        lastIsRecording_ = recording;
    }
    const auto& state = rc.state();
    // Both optionals are dereferenced below, so both must be set. The id comparison makes this run
    // once per session: further changes in the same phase go on to the plain notification at the
    // end.
    if (state.phase == WorkflowPhase::openingPreview && state.sessionId && state.finalizedRecordingPath &&
        state.sessionId != attachedSessionId_) {
        // Remembered first: if a call below leads back into this method, the session already
        // counts as attached.
        attachedSessionId_ = state.sessionId;
        scope_.postProcessing.attachToRecording(*state.sessionId, *state.finalizedRecordingPath);
        scope_.postProcessing.prepareInitialPreview(*state.sessionId).detach();
        if (callbacks_.onRecordingFinalized) callbacks_.onRecordingFinalized(*state.finalizedRecordingPath);
        if (callbacks_.onControllersChanged) callbacks_.onControllersChanged();
        return;
    }
    // The id is kept through the other phases and dropped only at idle, so the recording stays
    // attached until the workflow has ended.
    if (state.phase == WorkflowPhase::idle && attachedSessionId_) {
        attachedSessionId_.reset();
        scope_.postProcessing.detachRecording();
    }
    if (callbacks_.onControllersChanged) callbacks_.onControllersChanged();
}

}  // namespace pelorin::app
