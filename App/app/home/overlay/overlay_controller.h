#pragma once
// The settings of what the native side draws around a recording: the camera overlay, the
// cursor highlight and the capture area. Restores them from the UI store at start-up, pushes
// them all to the native side, and persists and pushes every change.
//
// Threads and ownership: UI thread only; one instance per process (tests make their own). It
// fills NativeBridge's onCameraOverlayMoved and onAreaSelectionCleared slots until dispose().
// Async steps check after each await that the controller still lives.
#include "App/app/home/home_ui_state.h"
#include "App/app/home/ui_clock.h"
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/logging/log_event.h"
#include "App/app/infrastructure/native/preference_store.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/overlay/overlay_mode.h"

#include <QPointer>
#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

class PelorinTelemetry;

class OverlayController : public ChangeNotifier {
    Q_OBJECT
public:
    OverlayController(NativeBridge& bridge, StoreOpener openStore, UiClock& clock, PelorinTelemetry& telemetry,
                      QObject* parent = nullptr);
    explicit OverlayController(NativeBridge& bridge);
    ~OverlayController() override;

    std::optional<int64_t> areaDisplayId() const { return areaDisplayId_; }
    std::optional<QRectF> areaRect() const { return areaRect_; }
    bool overlayEnabled() const { return overlayEnabled_; }
    bool overlayLinked() const { return overlayLinked_; }
    OverlayMode overlayMode() const { return overlayModeOf(overlayEnabled_, overlayLinked_); }
    OverlayShape overlayShape() const { return overlayShape_; }
    double overlaySize() const { return overlaySize_; }
    OverlayShadow overlayShadow() const { return overlayShadow_; }
    OverlayBorder overlayBorder() const { return overlayBorder_; }
    OverlayPosition overlayPosition() const { return overlayPosition_; }
    double overlayRoundness() const { return overlayRoundness_; }
    double overlayOpacity() const { return overlayOpacity_; }
    bool overlayMirror() const { return overlayMirror_; }
    bool recordingHighlightEnabled() const { return recordingHighlightEnabled_; }
    double recordingHighlightStrength() const { return recordingHighlightStrength_; }
    bool useCustomPosition() const { return useCustomPosition_; }
    std::optional<double> customNormalizedX() const { return customX_; }
    std::optional<double> customNormalizedY() const { return customY_; }
    double overlayBorderWidth() const { return overlayBorderWidth_; }
    uint32_t overlayBorderColor() const { return overlayBorderColor_; }
    bool isRecording() const { return isRecording_; }
    bool chromaKeyEnabled() const { return chromaKeyEnabled_; }
    double chromaKeyStrength() const { return chromaKeyStrength_; }
    uint32_t chromaKeyColor() const { return chromaKeyColor_; }
    bool cursorEnabled() const { return cursorEnabled_; }
    bool cursorLinked() const { return cursorLinked_; }
    OverlayMode cursorMode() const { return overlayModeOf(cursorEnabled_, cursorLinked_); }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool hydrated() const { return hydrated_; }
    Task<void> initialized() const { return init_; }

    // Simple setters: field, notify, store, native call; the call's failure is answered.
    Task<BridgeStatus> setOverlaySize(double size);
    Task<BridgeStatus> setOverlayShape(OverlayShape shape);
    Task<BridgeStatus> setOverlayRoundness(double roundness);
    Task<BridgeStatus> setOverlayShadow(OverlayShadow shadow);
    Task<BridgeStatus> setOverlayBorder(OverlayBorder border);
    Task<BridgeStatus> setOverlayBorderColor(uint32_t argb);
    Task<BridgeStatus> setOverlayBorderWidth(double width);
    Task<BridgeStatus> setOverlayOpacity(double opacity);
    Task<BridgeStatus> setOverlayMirror(bool mirrored);
    Task<BridgeStatus> setOverlayPosition(OverlayPosition position);
    Task<BridgeStatus> setOverlayRecordingHighlightEnabled(bool enabled);
    Task<BridgeStatus> setOverlayRecordingHighlightStrength(double strength);
    Task<BridgeStatus> setChromaKeyEnabled(bool enabled);
    Task<BridgeStatus> setChromaKeyStrength(double strength);
    Task<BridgeStatus> setChromaKeyColor(uint32_t argb);

    Task<void> setOverlayMode(OverlayMode mode);
    // `screen` is the home screen's state; a notice goes there only while it is still shown.
    Task<void> setCursorMode(HomeUiState* screen, OverlayMode mode);
    Task<void> cycleOverlayMode();
    void setOverlayCustomPositionNormalized(double x, double y);
    void updateRecordingState(bool recording);
    Task<void> pickAreaRecordingRegion();
    Task<void> revealAreaRecordingRegion();
    Task<void> clearAreaRecordingSelection();
    void clearError();
    void dispose() override;

private:
    Task<void> init();
    Task<bool> loadFromStore();
    struct LookCall {
        std::string method;
        engine::EncodableMap args;
    };
    // The look of the camera overlay as channel calls, in the order they are pushed.
    std::vector<LookCall> lookCalls() const;
    Task<BridgeStatus> pushAll();
    Task<BridgeStatus> send(std::string method, engine::EncodableMap args = {});
    Task<void> updateNativeHighlight();
    void onCameraOverlayMoved(double x, double y);
    void clearAreaSelectionLocal();
    void breadcrumb(const char* category, std::string message, std::optional<Json> data = std::nullopt);
    // A key to write; a null value removes it.
    struct StoredKey {
        std::string key;
        PreferenceStore::Json value;
    };
    // A batch of writes under way. Awaited, it answers whether this controller is still there
    // when the awaiting setter resumes (not when the writes ended: the resumption is queued, and
    // the controller may go in between); only then may the setter go on.
    class Written {
    public:
        Written(Task<void> writing, std::shared_ptr<bool> alive) : writing_(std::move(writing)), alive_(std::move(alive)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const { writing_.await_suspend(h); }
        bool await_resume() const {
            writing_.await_resume();
            return *alive_;
        }
        void detach() const { writing_.detach(); }

    private:
        Task<void> writing_;
        std::shared_ptr<bool> alive_;
    };
    // Writes the keys in turn.
    Written put(std::vector<StoredKey> keys);
    // The writing itself, which touches nothing of the controller: it may be gone when a write ends.
    static Task<void> writeKeys(StoreOpener open, std::vector<StoredKey> keys);

    NativeBridge& bridge_;
    StoreOpener openStore_;
    UiClock& clock_;
    PelorinTelemetry& telemetry_;
    std::shared_ptr<PreferenceStore> store_;

    std::optional<int64_t> areaDisplayId_;
    std::optional<QRectF> areaRect_;
    bool overlayEnabled_ = false;
    bool overlayLinked_ = true;
    OverlayShape overlayShape_ = OverlayShape::squircle;
    double overlaySize_ = 220;
    OverlayShadow overlayShadow_ = OverlayShadow::none;
    OverlayBorder overlayBorder_ = OverlayBorder::none;
    OverlayPosition overlayPosition_ = OverlayPosition::bottomRight;
    double overlayRoundness_ = 0;
    double overlayOpacity_ = 1;
    bool overlayMirror_ = true;
    bool recordingHighlightEnabled_ = true;
    double recordingHighlightStrength_ = 0.7;
    bool useCustomPosition_ = false;
    std::optional<double> customX_, customY_;
    double overlayBorderWidth_ = 4;
    uint32_t overlayBorderColor_ = 0xFFFFFFFFu;
    bool isRecording_ = false;
    bool chromaKeyEnabled_ = false;
    double chromaKeyStrength_ = 0.4;
    uint32_t chromaKeyColor_ = 0xFF00FF00u;
    std::optional<QDateTime> lastCustomPositionBreadcrumbAt_;
    bool cursorEnabled_ = false;
    bool cursorLinked_ = true;
    std::optional<std::string> errorMessage_;
    bool hydrated_ = false;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Task<void> init_;
};

}  // namespace pelorin::app
