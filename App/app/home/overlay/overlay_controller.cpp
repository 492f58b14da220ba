/*
 * Keeps the camera overlay's look, mode and position, the cursor highlight and the capture area in
 * step between memory, the preference store and the native side. Start-up loads the store and then
 * pushes the loaded values over the bridge. A typical setter changes its field, notifies, waits
 * for the store write and then sends one native call. Events travel back through two bridge
 * callbacks. Coroutines may outlive the controller, so those that need members after an await keep
 * a copy of alive_ and test it first.
 */
#include "App/app/home/overlay/overlay_controller.h"

#include "App/app/home/channel_args.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/l10n/app_localizations.h"

#include <algorithm>
#include <cmath>

namespace pelorin::app {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

constexpr const char* kCategory = "Overlay";
constexpr const char* kFacecam = "ui.facecam";
constexpr const char* kSelection = "ui.selection";
// The keys removed when the area is cleared. They must match those that init reads and
// pickAreaRecordingRegion writes, or part of a cleared area would stay stored.
const char* const kAreaKeys[] = {"pref.areaDisplayId", "pref.areaRect.x", "pref.areaRect.y", "pref.areaRect.width",
                                 "pref.areaRect.height"};

// A stored enum index; out of range counts as absent.
template <class E>
E storedEnum(const PreferenceStore& s, const char* key, E fallback, int64_t last) {
    // The bound is inclusive: with last 3, a stored 3 is cast and a stored 4 gives the fallback. A
    // missing value is silent, a bad one is logged, and neither is rewritten in the store.
    auto v = s.getInt(key);
    if (!v || *v < 0 || *v > last) {
        if (v) Log::w(kCategory, std::string("Ignoring stored ") + key + " out of range");
        return fallback;
    }
    return static_cast<E>(*v);
}

// NaN has to be dropped before the clamp, which would let it through. Infinities also become
// absent, while a finite 1.2 becomes 1.0.
std::optional<double> finiteClamped(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return std::clamp(*v, 0.0, 1.0);
}

}  // namespace

// The callbacks hold only a weak pointer to the alive flag and check both that it exists and that
// it is true, so an event that arrives after destruction is dropped. init is called last, when the
// members and the callbacks are in place.
OverlayController::OverlayController(NativeBridge& bridge, StoreOpener openStore, UiClock& clock,
                                     PelorinTelemetry& telemetry, QObject* parent)
    : ChangeNotifier(parent), bridge_(bridge), openStore_(std::move(openStore)), clock_(clock), telemetry_(telemetry) {
    std::weak_ptr<bool> alive = alive_;
    bridge_.onCameraOverlayMoved = [this, alive](double x, double y) {
        if (auto a = alive.lock(); a && *a) onCameraOverlayMoved(x, y);
    };
    bridge_.onAreaSelectionCleared = [this, alive] {
        if (auto a = alive.lock(); a && *a) clearAreaSelectionLocal();
    };
    init_ = init();
}

OverlayController::OverlayController(NativeBridge& bridge)
    : OverlayController(bridge, sharedStoreOpener(), UiClock::system(), PelorinTelemetry::shared()) {}

// Coroutines hold shared copies of this flag, so the bool stays readable after the members are
// gone. It must be set to false explicitly, because their copies keep it from expiring.
OverlayController::~OverlayController() { *alive_ = false; }

// The bridge is unhooked first, so no native event is delivered while or after the notifier is
// disposed.
void OverlayController::dispose() {
    bridge_.onCameraOverlayMoved = nullptr;
    bridge_.onAreaSelectionCleared = nullptr;
    ChangeNotifier::dispose();
}

void OverlayController::clearError() {
    if (!errorMessage_) return;
    errorMessage_.reset();
    notifyListeners();
}

// Without arguments a default value is sent and not an empty map. The reply's content is discarded
// and only success or the error is returned. No member is used after the await, so no alive check
// is needed here.
Task<BridgeStatus> OverlayController::send(std::string method, EncodableMap args) {
    EncodableValue value;
    if (!args.empty()) value = EncodableValue(std::move(args));
    auto reply = co_await bridge_.invokeMethod(std::move(method), std::move(value));
    if (!reply) co_return reply.error();
    co_return bridgeOk();
}

// Detached, so a caller never waits for telemetry.
void OverlayController::breadcrumb(const char* category, std::string message, std::optional<Json> data) {
    telemetry_.addUiBreadcrumb(category, std::move(message), std::move(data)).detach();
}

// --- start-up ----------------------------------------------------------------------------

Task<void> OverlayController::init() {
    // The order is load, notify, push, then the area. If the store does not open, the push is
    // skipped and the built-in defaults are not sent. hydrated_ becomes true even after a failure,
    // so whoever waits for it is not held up; the failure itself shows in errorMessage_.
    auto alive = alive_;
    std::optional<std::string> failure;
    const bool loaded = co_await loadFromStore();
    if (!*alive) co_return;
    if (!loaded) failure = "The UI preference store could not be opened";
    notifyListeners();
    if (!failure) {
        auto pushed = co_await pushAll();
        if (!*alive) co_return;
        if (!pushed) failure = pushed.error().text();
    }
    if (!failure && store_) {
        if (auto id = store_->getInt("pref.areaDisplayId")) areaDisplayId_ = id;
        auto x = store_->getDouble("pref.areaRect.x"), y = store_->getDouble("pref.areaRect.y");
        auto w = store_->getDouble("pref.areaRect.width"), h = store_->getDouble("pref.areaRect.height");
        // The area is stored as origin and size but built from two corners: x 100 with width 300
        // puts the right edge at 400. If one of the four numbers is missing, the rectangle stays
        // as it was.
        if (x && y && w && h) areaRect_ = QRectF(QPointF(*x, *y), QPointF(*x + *w, *y + *h));
        notifyListeners();
    }
    if (failure) {
        errorMessage_ = *failure;
        Log::e(kCategory, "Failed during initial overlay hydration", *failure);
    }
    hydrated_ = true;
    notifyListeners();
}

// False means either that the store did not open or that the controller is gone. init therefore
// tests its alive flag before it reads the result as a failure.
Task<bool> OverlayController::loadFromStore() {
    auto alive = alive_;
    auto opened = co_await openStore_();
    if (!*alive) co_return false;
    store_ = opened;
    if (!opened) co_return false;
    const PreferenceStore& s = *opened;
    overlayEnabled_ = s.getBool("overlayEnabled").value_or(false);
    overlayLinked_ = s.getBool("overlayLinked").value_or(true);
    // pref.overlayShapeId takes precedence. If converting its id yields a different number, that
    // number is written back, so the next start reads an id that needs no conversion. Without the
    // key, overlayShape is accepted as an index from 0 to 4, anything else gives squircle, and the
    // result is saved under pref.overlayShapeId.
    if (auto id = s.getInt("pref.overlayShapeId")) {
        overlayShape_ = overlayShapeFromWire(*id);
        if (*id != int64_t(overlayShape_)) co_await opened->setInt("pref.overlayShapeId", int64_t(overlayShape_));
    } else {
        auto old = s.getInt("overlayShape");
        overlayShape_ = old && *old >= 0 && *old <= 4 ? static_cast<OverlayShape>(*old) : OverlayShape::squircle;
        co_await opened->setInt("pref.overlayShapeId", int64_t(overlayShape_));
    }
    // One check serves the writes of both branches, since no member is touched between those
    // awaits and this line.
    if (!*alive) co_return false;
    overlaySize_ = s.getDouble("overlaySize").value_or(220);
    overlayShadow_ = storedEnum(s, "overlayShadow", OverlayShadow::none, 3);
    overlayBorder_ = storedEnum(s, "overlayBorder", OverlayBorder::none, 5);
    overlayPosition_ = storedEnum(s, "overlayPosition", OverlayPosition::bottomRight, 3);
    overlayRoundness_ = s.getDouble("overlayRoundness").value_or(0);
    overlayOpacity_ = s.getDouble("overlayOpacity").value_or(1);
    overlayMirror_ = s.getBool("overlayMirror").value_or(true);
    overlayBorderWidth_ = s.getDouble("overlayBorderWidth").value_or(4);
    recordingHighlightEnabled_ = s.getBool("overlayRecordingHighlightEnabled").value_or(true);
    // The range is the one the setter enforces, so a stored 0 is used as 0.1. The stored value
    // itself is not corrected here.
    recordingHighlightStrength_ = std::clamp(s.getDouble("overlayRecordingHighlightStrength").value_or(0.7), 0.1, 1.0);
    useCustomPosition_ = s.getBool("overlayUseCustomPosition").value_or(false);
    customX_ = finiteClamped(s.getDouble("overlayCustomNormalizedX"));
    customY_ = finiteClamped(s.getDouble("overlayCustomNormalizedY"));
    // A custom position needs both coordinates. With one missing or not finite, the controller
    // falls back to the preset corner and also cleans the store, so the next start does not meet
    // the same half pair.
    if (useCustomPosition_ && (!customX_ || !customY_)) {
        useCustomPosition_ = false;
        customX_.reset();
        customY_.reset();
        co_await opened->setBool("overlayUseCustomPosition", false);
        co_await opened->remove("overlayCustomNormalizedX");
        co_await opened->remove("overlayCustomNormalizedY");
        if (!*alive) co_return false;
    }
    // Colours are kept in the store as 64-bit integers: 0xFFFFFFFF is 4294967295, which does not
    // fit a signed 32-bit value. A border with a preset colour then overrides the stored colour,
    // so border and colour cannot disagree after loading.
    overlayBorderColor_ = uint32_t(s.getInt("overlayBorderColor").value_or(0xFFFFFFFFu));
    if (auto preset = overlayBorderPresetColor(overlayBorder_)) overlayBorderColor_ = *preset;
    chromaKeyEnabled_ = s.getBool("chromaKeyEnabled").value_or(false);
    chromaKeyStrength_ = s.getDouble("chromaKeyStrength").value_or(0.4);
    chromaKeyColor_ = uint32_t(s.getInt("chromaKeyColor").value_or(0xFF00FF00u));
    cursorEnabled_ = s.getBool("cursorEnabled").value_or(false);
    cursorLinked_ = s.getBool("cursorLinked").value_or(true);
    co_return true;
}

// Lists the look settings with the same method names and argument keys as their single setters. A
// new look setting must be added here as well, or its saved value would not reach the native side
// at start-up.
std::vector<OverlayController::LookCall> OverlayController::lookCalls() const {
    return {
        {"setCameraOverlayShape", channelArgs("shapeId", int(overlayShape_))},
        {"setCameraOverlaySize", channelArgs("size", overlaySize_)},
        {"setCameraOverlayShadow", channelArgs("shadow", int(overlayShadow_))},
        {"setCameraOverlayBorder", channelArgs("border", int(overlayBorder_))},
        {"setCameraOverlayBorderWidth", channelArgs("width", overlayBorderWidth_)},
        {"setCameraOverlayBorderColor", channelArgs("color", int64_t(overlayBorderColor_))},
        {"setCameraOverlayRoundness", channelArgs("roundness", overlayRoundness_)},
        {"setCameraOverlayOpacity", channelArgs("opacity", overlayOpacity_)},
        {"setOverlayMirror", channelArgs("mirrored", overlayMirror_)},
        {"setChromaKeyEnabled", channelArgs("enabled", chromaKeyEnabled_)},
        {"setChromaKeyStrength", channelArgs("strength", chromaKeyStrength_)},
        {"setChromaKeyColor", channelArgs("color", int64_t(chromaKeyColor_))},
        {"setCameraOverlayHighlightStrength", channelArgs("strength", recordingHighlightStrength_)},
    };
}

// Sends one call at a time and returns the first error that is not tolerated, leaving the later
// settings unsent. Enabling comes after look, position and link, so the overlay is switched on
// with its settings already in place. If the controller goes away midway the result is ok, as
// nobody is left to act on an error.
Task<BridgeStatus> OverlayController::pushAll() {
    auto alive = alive_;
    const std::vector<LookCall> calls = lookCalls();
    for (const auto& c : calls) {
        auto r = co_await send(c.method, c.args);
        if (!*alive) co_return bridgeOk();
        if (!r) co_return r;
    }
    BridgeStatus position = bridgeOk();
    if (useCustomPosition_ && customX_ && customY_)
        position = co_await send("setCameraOverlayCustomPosition", channelArgs("normalizedX", *customX_, "normalizedY", *customY_));
    else
        position = co_await send("setCameraOverlayPosition", channelArgs("position", int(overlayPosition_)));
    if (!*alive) co_return bridgeOk();
    if (!position) co_return position;
    if (auto r = co_await send("setOverlayLinkedToRecording", channelArgs("linked", overlayLinked_)); !r) co_return r;
    if (!*alive) co_return bridgeOk();
    auto enabled = co_await send("setOverlayEnabled", channelArgs("enabled", overlayEnabled_));
    if (!*alive) co_return bridgeOk();
    // A denied camera permission is the one enabling error that does not end the push. The overlay
    // is turned off in memory and in the store, so the next start does not ask for it again, and
    // the cursor settings are still sent.
    if (!enabled) {
        if (!enabled.error().isChannelError() || enabled.error().code() != "CAMERA_PERMISSION_DENIED")
            co_return enabled;
        Log::w(kCategory, "Camera permission denied during init, disabling overlay");
        overlayEnabled_ = false;
        if (store_) co_await store_->setBool("overlayEnabled", false);
        if (!*alive) co_return bridgeOk();
    }
    // Has to follow the enabling step, because it reads overlayEnabled_, which a denied permission
    // may just have changed.
    co_await updateNativeHighlight();
    if (!*alive) co_return bridgeOk();
    if (auto r = co_await send("setCursorHighlightLinkedToRecording", channelArgs("linked", cursorLinked_)); !r) co_return r;
    if (!*alive) co_return bridgeOk();
    // A failure here is only logged and start-up still counts as successful, whereas a failure to
    // set the link just above is returned.
    if (auto r = co_await send("setCursorHighlightEnabled", channelArgs("enabled", cursorEnabled_)); !r)
        Log::i(kCategory, "Error setting cursor highlight enabled: " + r.error().text());
    co_return bridgeOk();
}

// --- simple setters ----------------------------------------------------------------------

Task<void> OverlayController::writeKeys(StoreOpener open, std::vector<StoredKey> keys) {
    // The JSON type picks the store call: null removes the key, and a number without a fraction
    // type is saved as an integer. A key read with getDouble must therefore be passed as 1.0 and
    // not as 1. If the store does not open, nothing is saved and nothing is reported. No member is
    // read, so a write can go on after the controller is gone.
    if (auto store = co_await open()) {
        for (auto& [key, value] : keys) {
            if (value.is_null()) co_await store->remove(key);
            else if (value.is_boolean()) co_await store->setBool(key, value.get<bool>());
            else if (value.is_number_float()) co_await store->setDouble(key, value.get<double>());
            else co_await store->setInt(key, value.get<int64_t>());
        }
    }
}

// Joins the write with alive_. The setters that await the result treat false as a sign to stop,
// and then send nothing to the native side.
OverlayController::Written OverlayController::put(std::vector<StoredKey> keys) {
    return Written(writeKeys(openStore_, std::move(keys)), alive_);
}

// The pattern of the simple setters: the field changes and listeners are told before any waiting,
// so the screen follows at once. The store is written next and the native call comes last. A
// native error is returned to the caller, but the field and the stored value keep the new size.
Task<BridgeStatus> OverlayController::setOverlaySize(double size) {
    overlaySize_ = size;
    notifyListeners();
    auto written = put({{"overlaySize", size}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setCameraOverlaySize", channelArgs("size", size));
}

Task<BridgeStatus> OverlayController::setOverlayShape(OverlayShape shape) {
    overlayShape_ = shape;
    // These two shapes bring a fixed roundness, 0.15 for roundedRect and 0 for square; the others
    // leave it as it is. The nested setter saves, sends and notifies by itself, and since
    // overlayShape_ is already set, its listeners see the new shape and roundness together. If it
    // fails, its error is returned and the shape is not sent.
    if (shape == OverlayShape::roundedRect || shape == OverlayShape::square) {
        auto alive = alive_;
        const double roundness = shape == OverlayShape::roundedRect ? 0.15 : 0.0;
        if (auto r = co_await setOverlayRoundness(roundness); !r || !*alive) co_return r;
    }
    notifyListeners();
    auto written = put({{"pref.overlayShapeId", int64_t(shape)}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setCameraOverlayShape", channelArgs("shapeId", int(shape)));
}

Task<BridgeStatus> OverlayController::setOverlayRoundness(double roundness) {
    overlayRoundness_ = roundness;
    notifyListeners();
    auto written = put({{"overlayRoundness", roundness}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setCameraOverlayRoundness", channelArgs("roundness", roundness));
}

Task<BridgeStatus> OverlayController::setOverlayShadow(OverlayShadow shadow) {
    overlayShadow_ = shadow;
    notifyListeners();
    auto written = put({{"overlayShadow", int64_t(shadow)}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setCameraOverlayShadow", channelArgs("shadow", int(shadow)));
}

// A border with a preset colour replaces the current colour, and one without keeps it. Both values
// go into one put so that they are stored as a pair. The alive check between the two sends is
// needed because the second reads overlayBorderColor_ from the object.
Task<BridgeStatus> OverlayController::setOverlayBorder(OverlayBorder border) {
    overlayBorder_ = border;
    if (auto preset = overlayBorderPresetColor(border)) overlayBorderColor_ = *preset;
    notifyListeners();
    auto alive = alive_;
    auto written = put({{"overlayBorder", int64_t(border)}, {"overlayBorderColor", int64_t(overlayBorderColor_)}});
    if (!co_await written) co_return bridgeOk();
    auto r = co_await send("setCameraOverlayBorder", channelArgs("border", int(border)));
    if (!r || !*alive) co_return r;
    co_return co_await send("setCameraOverlayBorderColor", channelArgs("color", int64_t(overlayBorderColor_)));
}

// The counterpart of setOverlayBorder: choosing a colour directly turns the border into custom, so
// a free colour is not saved under a preset. Here the colour is sent first and the border second.
Task<BridgeStatus> OverlayController::setOverlayBorderColor(uint32_t argb) {
    overlayBorderColor_ = argb;
    overlayBorder_ = OverlayBorder::custom;
    notifyListeners();
    auto alive = alive_;
    auto written = put({{"overlayBorderColor", int64_t(argb)}, {"overlayBorder", int64_t(OverlayBorder::custom)}});
    if (!co_await written) co_return bridgeOk();
    auto r = co_await send("setCameraOverlayBorderColor", channelArgs("color", int64_t(argb)));
    if (!r || !*alive) co_return r;
    co_return co_await send("setCameraOverlayBorder", channelArgs("border", int(OverlayBorder::custom)));
}

Task<BridgeStatus> OverlayController::setOverlayBorderWidth(double width) {
    overlayBorderWidth_ = width;
    notifyListeners();
    auto written = put({{"overlayBorderWidth", width}});
    if (!co_await written) co_return bridgeOk();
    // Recorded before the native call, so it notes the user's choice even when that call then
    // fails.
    breadcrumb(kFacecam, "User changed facecam border width", Json{{"borderWidth", width}});
    co_return co_await send("setCameraOverlayBorderWidth", channelArgs("width", width));
}

Task<BridgeStatus> OverlayController::setOverlayOpacity(double opacity) {
    overlayOpacity_ = opacity;
    notifyListeners();
    auto written = put({{"overlayOpacity", opacity}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setCameraOverlayOpacity", channelArgs("opacity", opacity));
}

Task<BridgeStatus> OverlayController::setOverlayMirror(bool mirrored) {
    overlayMirror_ = mirrored;
    notifyListeners();
    auto written = put({{"overlayMirror", mirrored}});
    if (!co_await written) co_return bridgeOk();
    breadcrumb(kFacecam, "User toggled facecam mirror", Json{{"mirrored", mirrored}});
    co_return co_await send("setOverlayMirror", channelArgs("mirrored", mirrored));
}

// Choosing a corner cancels a dragged position. The null values make writeKeys remove both
// coordinates, so the next start finds neither the flag nor an old position. The breadcrumb is
// added only after the native side has accepted the preset.
Task<BridgeStatus> OverlayController::setOverlayPosition(OverlayPosition position) {
    overlayPosition_ = position;
    useCustomPosition_ = false;
    customX_.reset();
    customY_.reset();
    notifyListeners();
    auto alive = alive_;
    auto written = put({{"overlayPosition", int64_t(position)},
                        {"overlayUseCustomPosition", false},
                        {"overlayCustomNormalizedX", nullptr},
                        {"overlayCustomNormalizedY", nullptr}});
    if (!co_await written) co_return bridgeOk();
    auto r = co_await send("setCameraOverlayPosition", channelArgs("position", int(position)));
    if (r && *alive)
        breadcrumb(kFacecam, "facecam_position_preset_selected", Json{{"preset", overlayPositionName(position)}});
    co_return r;
}

Task<BridgeStatus> OverlayController::setOverlayRecordingHighlightEnabled(bool enabled) {
    recordingHighlightEnabled_ = enabled;
    notifyListeners();
    auto written = put({{"overlayRecordingHighlightEnabled", enabled}});
    if (!co_await written) co_return bridgeOk();
    // The native side is not sent this preference itself but the combined state worked out in
    // updateNativeHighlight. That method logs its own errors, so this setter reports ok in any
    // case.
    updateNativeHighlight().detach();
    co_return bridgeOk();
}

Task<BridgeStatus> OverlayController::setOverlayRecordingHighlightStrength(double strength) {
    // Clamped before anything else, so that field, store, native call and breadcrumb carry the
    // same number: 0.05 becomes 0.1 in all of them.
    strength = std::clamp(strength, 0.1, 1.0);
    recordingHighlightStrength_ = strength;
    notifyListeners();
    auto alive = alive_;
    auto written = put({{"overlayRecordingHighlightStrength", strength}});
    if (!co_await written) co_return bridgeOk();
    auto r = co_await send("setCameraOverlayHighlightStrength", channelArgs("strength", strength));
    if (r && *alive) breadcrumb(kFacecam, "facecam_glow_strength_changed", Json{{"strength", strength}});
    co_return r;
}

Task<BridgeStatus> OverlayController::setChromaKeyEnabled(bool enabled) {
    chromaKeyEnabled_ = enabled;
    notifyListeners();
    auto written = put({{"chromaKeyEnabled", enabled}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setChromaKeyEnabled", channelArgs("enabled", enabled));
}

Task<BridgeStatus> OverlayController::setChromaKeyStrength(double strength) {
    chromaKeyStrength_ = strength;
    notifyListeners();
    auto written = put({{"chromaKeyStrength", strength}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setChromaKeyStrength", channelArgs("strength", strength));
}

Task<BridgeStatus> OverlayController::setChromaKeyColor(uint32_t argb) {
    chromaKeyColor_ = argb;
    notifyListeners();
    auto written = put({{"chromaKeyColor", int64_t(argb)}});
    if (!co_await written) co_return bridgeOk();
    co_return co_await send("setChromaKeyColor", channelArgs("color", int64_t(argb)));
}


// --- modes -------------------------------------------------------------------------------

Task<void> OverlayController::setOverlayMode(OverlayMode mode) {
    // A mode stands for a pair of flags, enabled and linked. The native calls run in the order
    // link, position, enable, highlight, and each waits for the success of the one before. Unlike
    // in the simple setters, listeners are told only after the store write.
    auto alive = alive_;
    // Must be read before overlayEnabled_ is overwritten, or the switch from off to on could not
    // be detected below.
    const bool wasOff = !overlayEnabled_;
    const auto [enabled, linked] = overlayModePair(mode);
    overlayEnabled_ = enabled;
    overlayLinked_ = linked;
    auto written = put({{"overlayEnabled", enabled}, {"overlayLinked", linked}});
    if (!co_await written) co_return;
    breadcrumb(kFacecam, "User changed facecam mode",
               Json{{"mode", overlayModeName(mode)}, {"enabled", enabled}, {"linkedToRecording", linked}});
    notifyListeners();
    BridgeStatus r = co_await send("setOverlayLinkedToRecording", channelArgs("linked", linked));
    if (!*alive) co_return;
    // A custom position is sent again only when the overlay goes from off to on, and before it is
    // enabled, so that it appears where the user left it.
    if (r && wasOff && enabled && useCustomPosition_ && customX_ && customY_) {
        r = co_await send("setCameraOverlayCustomPosition", channelArgs("normalizedX", *customX_, "normalizedY", *customY_));
        if (!*alive) co_return;
    }
    if (r) {
        r = co_await send("setOverlayEnabled", channelArgs("enabled", enabled));
        if (!*alive) co_return;
    }
    if (r) {
        co_await updateNativeHighlight();
        co_return;
    }
    Log::i(kCategory, "1 Error is " + r.error().text());
    // A missing accessibility permission is only logged here; any other code becomes errorMessage_
    // for the screen.
    if (r.error().code() != "ACCESSIBILITY_PERMISSION_REQUIRED") {
        errorMessage_ = r.error().code();
        notifyListeners();
    }
}

Task<void> OverlayController::setCursorMode(HomeUiState* screen, OverlayMode mode) {
    auto alive = alive_;
    // The screen may be destroyed while the store or the native side is awaited. The QPointer then
    // reads as null and the notice is skipped.
    QPointer<HomeUiState> shown(screen);
    const auto [enabled, linked] = overlayModePair(mode);
    cursorEnabled_ = enabled;
    cursorLinked_ = linked;
    auto written = put({{"cursorEnabled", enabled}, {"cursorLinked", linked}});
    if (!co_await written) co_return;
    notifyListeners();
    BridgeStatus r = co_await send("setCursorHighlightLinkedToRecording", channelArgs("linked", linked));
    if (!*alive) co_return;
    if (r) r = co_await send("setCursorHighlightEnabled", channelArgs("enabled", enabled));
    if (!*alive || r) co_return;
    Log::i(kCategory, "2 Error is " + r.error().text());
    if (r.error().code() == "ACCESSIBILITY_PERMISSION_REQUIRED") {
        if (!shown) co_return;
        // The button's callback captures the bridge and not this controller, since the notice
        // lives in the screen's state and may outlast the controller. The bridge must still exist
        // when the button is pressed.
        NativeBridge* bridge = &bridge_;
        // The button opens the accessibility settings; the program is never relaunched for it.
        shown->setNotice(HomeUiNotice{std::nullopt, std::nullopt, HomeUiNoticeTone::warning,
                                      HomeUiNoticeAction{QString(),
                                                         [bridge] { bridge->openAccessibilitySettings().detach(); },
                                                         "common.openSettings"},
                                      "home.notice.cursorAccessibility"});
        co_return;
    }
    errorMessage_ = r.error().code();
    notifyListeners();
}

// Steps from off to whileRecording to alwaysOn and back to off. It passes on the task of
// setOverlayMode and is not a coroutine itself; the finished task at the end covers only a value
// outside the enum.
Task<void> OverlayController::cycleOverlayMode() {
    switch (overlayMode()) {
    case OverlayMode::off: return setOverlayMode(OverlayMode::whileRecording);
    case OverlayMode::whileRecording: return setOverlayMode(OverlayMode::alwaysOn);
    case OverlayMode::alwaysOn: return setOverlayMode(OverlayMode::off);
    }
    return Task<void>::ready();
}

// --- highlight, drags, area --------------------------------------------------------------

Task<void> OverlayController::updateNativeHighlight() {
    // All three conditions must hold: while recording with the overlay switched off, false is
    // sent. Whatever changes one of them has to call this again. Errors are logged and not
    // returned, which is why callers can detach it.
    const bool on = recordingHighlightEnabled_ && isRecording_ && overlayEnabled_;
    auto r = co_await send("setCameraOverlayHighlight", channelArgs("enabled", on));
    if (!r) Log::i(kCategory, "Error setting highlight: " + r.error().text());
}

void OverlayController::updateRecordingState(bool recording) {
    // Only a real change of state leads to a native call, so repeated reports of the same state
    // cost nothing.
    if (recording == isRecording_) return;
    isRecording_ = recording;
    updateNativeHighlight().detach();
}

void OverlayController::onCameraOverlayMoved(double x, double y) {
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
    // A move is ignored when both axes differ by less than 0.0005 from the saved position: from
    // 0.5 to 0.5004 nothing is written, while 0.5006 on one axis alone is enough to save.
    if (useCustomPosition_ && customX_ && customY_ && std::abs(*customX_ - x) < 0.0005 &&
        std::abs(*customY_ - y) < 0.0005)
        return;
    setOverlayCustomPositionNormalized(x, y);
}

// Sends nothing to the native side: onCameraOverlayMoved calls it with a position that came from
// there. It only updates the fields, the listeners and the store.
void OverlayController::setOverlayCustomPositionNormalized(double x, double y) {
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
    useCustomPosition_ = true;
    customX_ = x;
    customY_ = y;
    notifyListeners();
    // The opener and coordinates are passed as parameters because a coroutine keeps its parameters
    // in its own frame. Captures would live in the temporary lambda, which is destroyed at the end
    // of this statement, possibly before the store has opened.
    [](StoreOpener open, double x, double y) -> Task<void> {
        auto store = co_await open();
        if (!store) co_return;
        co_await store->setBool("overlayUseCustomPosition", true);
        co_await store->setDouble("overlayCustomNormalizedX", x);
        co_await store->setDouble("overlayCustomNormalizedY", y);
    }(openStore_, x, y).detach();
    const QDateTime now = clock_.now();
    // Limits breadcrumbs during a drag to one per 900 ms: of moves at 0, 500 and 900 ms, the first
    // and the third are recorded. The position itself is saved for each of them.
    if (!lastCustomPositionBreadcrumbAt_ || lastCustomPositionBreadcrumbAt_->msecsTo(now) > 899) {
        lastCustomPositionBreadcrumbAt_ = now;
        breadcrumb(kFacecam, "facecam_position_custom_saved", Json{{"normalizedX", x}, {"normalizedY", y}});
    }
}

Task<void> OverlayController::pickAreaRecordingRegion() {
    auto alive = alive_;
    auto reply = co_await bridge_.invokeMethod("pickAreaRecordingRegion");
    if (!*alive) co_return;
    if (!reply) {
        Log::i(kCategory, "Error picking area region: " + reply.error().text());
        co_return;
    }
    const EncodableValue& v = reply.value();
    auto num = [&](const char* key) -> std::optional<double> {
        auto f = v.find(key);
        return f ? f->asNumber() : std::nullopt;
    };
    const auto id = num("displayId"), x = num("x"), y = num("y"), w = num("width"), h = num("height");
    // A reply that is not a map ends quietly, while a map that lacks a number is logged. Either
    // way the area chosen earlier stays untouched.
    if (!v.asMap()) co_return;  // cancelled
    if (!id || !x || !y || !w || !h) {
        Log::i(kCategory, "Error picking area region: the reply misses a field");
        co_return;
    }
    areaDisplayId_ = int64_t(*id);
    areaRect_ = QRectF(QPointF(*x, *y), QPointF(*x + *w, *y + *h));
    // The five values are written in one put, as init restores the rectangle only when its four
    // numbers are all present. Listeners hear of the new area after this write, although the
    // fields are already set.
    auto written = put({{"pref.areaDisplayId", *areaDisplayId_},
                        {"pref.areaRect.x", *x},
                        {"pref.areaRect.y", *y},
                        {"pref.areaRect.width", *w},
                        {"pref.areaRect.height", *h}});
    if (!co_await written) co_return;
    breadcrumb(kSelection, "Selection area changed",
               Json{{"displayId", *areaDisplayId_}, {"x", *x}, {"y", *y}, {"width", *w}, {"height", *h}});
    notifyListeners();
}

Task<void> OverlayController::revealAreaRecordingRegion() {
    auto alive = alive_;
    auto r = co_await send("revealAreaRecordingRegion");
    if (!*alive) co_return;
    if (!r) {
        Log::i(kCategory, "Error revealing area region: " + r.error().text());
        co_return;
    }
    // An absent display id is recorded as JSON null, so the entry has the same fields with and
    // without an area.
    Json data{{"displayId", areaDisplayId_ ? Json(*areaDisplayId_) : Json()}, {"hasArea", areaRect_.has_value()}};
    breadcrumb(kSelection, "Selection area revealed", data);
}

// Clears the fields and the store without a native call, so it can serve both the native event and
// the user's own request. The null values turn into key removals in writeKeys. The write is
// detached, so listeners learn of the change without waiting for it.
void OverlayController::clearAreaSelectionLocal() {
    areaDisplayId_.reset();
    areaRect_.reset();
    std::vector<StoredKey> removed;
    for (const char* key : kAreaKeys) removed.push_back({key, nullptr});
    put(std::move(removed)).detach();
    notifyListeners();
}

Task<void> OverlayController::clearAreaRecordingSelection() {
    auto alive = alive_;
    // The local copy goes first, so the area is gone from the screen even if the native call then
    // fails. Clearing twice does no harm, should the native side also report the change through
    // its callback.
    clearAreaSelectionLocal();
    auto r = co_await send("clearAreaRecordingSelection");
    if (!*alive) co_return;
    if (!r) {
        Log::i(kCategory, "Error clearing area region: " + r.error().text());
        co_return;
    }
    breadcrumb(kSelection, "Selection area cleared");
}

}  // namespace pelorin::app
