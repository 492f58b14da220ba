#include "App/core/bridges/native_bridge.h"

#include "App/app/infrastructure/logging/log.h"

#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <cctype>

namespace pelorin::app {

using engine::ChannelError;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

NativeBridge* gShared = nullptr;
const char* kCategory = "NativeBridge";

EncodableValue args(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap m;
    for (const auto& [k, v] : entries) m.emplace_back(EncodableValue(k), v);
    return EncodableValue(std::move(m));
}

// An incoming call's arguments were of the wrong kind: answered as an error, no slot called.
struct BadArguments {
    std::string what;
};

// Argument maps are built outside the coroutines (initializer lists inside a coroutine body
// trip GCC 12).
EncodableValue segmentBoundsArgs(const std::string& sessionId, const std::vector<ZoomSegment>& segments) {
    EncodableList list;
    for (const auto& s : segments)
        list.push_back(args({{"startMs", EncodableValue(int64_t(s.startMs))}, {"endMs", EncodableValue(int64_t(s.endMs))}}));
    return args({{"sessionId", sessionId}, {"segments", list}});
}

EncodableValue videoPathArgs(const std::string& videoPath) { return args({{"videoPath", videoPath}}); }

EncodableValue manualSegmentsArgs(const std::string& videoPath, const std::vector<ZoomSegment>& segments) {
    EncodableList list;
    for (const auto& s : segments) list.push_back(s.toMap());
    return args({{"videoPath", videoPath}, {"segments", list}});
}

Json resultContext(const EncodableValue& v) {
    Json j = Json::object();
    j["result"] = encodableToJson(v);
    return j;
}

}  // namespace

std::string BridgeError::text() const {
    std::string s = "ChannelError(" + error.code + ", " + error.message.value_or("null");
    if (!error.details.isNull()) s += ", " + encodableText(error.details);
    return s + ")";
}

bool parseBool(const EncodableValue& value) {
    if (auto b = value.getIf<bool>()) return *b;
    if (auto n = value.asNumber()) return *n != 0.0;
    if (auto s = value.asString()) {
        std::string t = *s;
        t.erase(t.begin(), std::find_if(t.begin(), t.end(), [](unsigned char c) { return !std::isspace(c); }));
        t.erase(std::find_if(t.rbegin(), t.rend(), [](unsigned char c) { return !std::isspace(c); }).base(), t.end());
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return t == "true" || t == "1" || t == "yes" || t == "granted" || t == "authorized";
    }
    return false;
}

// ---- construction

NativeBridge::NativeBridge(engine::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), messenger_(messenger), channel_(kMethodChannelName, messenger),
      updaterEvents_(kUpdaterEventsName, messenger), workflowEvents_(kWorkflowEventsName, messenger),
      playerEvents_(kPlayerEventsName, messenger) {
    std::weak_ptr<bool> alive = alive_;
    channel_.setMethodCallHandler([this, alive](const engine::MethodCall& call, engine::ChannelReply reply) {
        if (alive.expired()) return reply->notImplemented();
        handleMethodCall(call, std::move(reply));
    });
    // The native side holds its log records until it hears this.
    channel_.invokeMethod(kLogReceiverReadyMethod);
    listenToUpdater();
}

NativeBridge::~NativeBridge() {
    alive_.reset();
    channel_.setMethodCallHandler(nullptr);
    for (auto* sub : {&updaterSub_, &workflowSub_, &playerSub_})
        if (*sub) (*sub)->cancel();
    if (gShared == this) gShared = nullptr;
}

NativeBridge& NativeBridge::createShared(engine::BinaryMessenger* messenger) {
    // Lives for the process and is never destroyed: its channels stay open to the end, and no
    // teardown touches the engine's messenger after the engine is gone.
    if (!gShared) gShared = new NativeBridge(messenger, nullptr);
    return *gShared;
}

NativeBridge& NativeBridge::instance() { return *gShared; }
bool NativeBridge::hasInstance() { return gShared != nullptr; }

void NativeBridge::listenToUpdater() {
    updaterSub_ = updaterEvents_.receiveBroadcastStream(
        {}, {[this](const EncodableValue& event) {
                 auto type = event.find("type");
                 if (!event.asMap() || !type || !type->asString()) return;
                 if (*type->asString() == "updateCheckFailed") {
                     emit updateCheckFailed();
                     return;
                 }
                 if (*type->asString() != "updateAvailable") return;
                 Log::i(kCategory, "Update available (from event stream)");
                 updateAvailable_.setValue(true);
             },
             [](const ChannelError& error) {
                 Log::e(kCategory, "Error on updater event stream: " + BridgeError::channel(error).text());
             },
             {}});
}

void NativeBridge::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&NativeBridge::workflowEvent) && !workflowSub_)
        listenToStream(workflowEvents_, workflowSub_, &NativeBridge::workflowEvent);
    else if (signal == QMetaMethod::fromSignal(&NativeBridge::playerEvent) && !playerSub_)
        listenToStream(playerEvents_, playerSub_, &NativeBridge::playerEvent);
}

void NativeBridge::listenToStream(const engine::EventChannel& channel, std::shared_ptr<engine::EventSubscription>& sub,
                                  void (NativeBridge::*signal)(const ChannelEvent&)) {
    QPointer<NativeBridge> self(this);
    sub = channel.receiveBroadcastStream({}, {[self, signal](const EncodableValue& event) {
                                                  if (!self) return;
                                                  if (auto m = event.asMap()) emit(self->*signal)(ChannelEvent{*m});
                                              },
                                              {}, {}});
}

// ---- incoming calls

void NativeBridge::handleMethodCall(const engine::MethodCall& call, engine::ChannelReply reply) {
    const EncodableValue& a = call.arguments;
    auto optionalMap = [&](const EncodableValue& v) -> const EncodableMap* {
        if (v.isNull()) return nullptr;
        if (auto m = v.asMap()) return m;
        throw BadArguments{"arguments of " + call.method + " are not a map"};
    };
    auto optionalText = [&](const EncodableValue* v) -> std::optional<std::string> {
        if (!v || v->isNull()) return std::nullopt;
        if (auto s = v->asString()) return *s;
        throw BadArguments{"a text argument of " + call.method + " has the wrong type"};
    };
    // The number under `key` of a map argument; none when the map or the entry is missing.
    auto optionalNumber = [&](const char* key) -> std::optional<double> {
        const EncodableValue* v = optionalMap(a) ? a.find(key) : nullptr;
        if (!v || v->isNull()) return std::nullopt;
        if (auto n = v->asNumber()) return *n;
        throw BadArguments{std::string(key) + " is not a number"};
    };
    try {
        std::string m = call.method;
        if (m == "log") {
            if (auto map = a.asMap()) Log::nativeEvent(*map);
        } else if (m == "indicatorStopTapped") {
            if (onIndicatorStopTapped) onIndicatorStopTapped();
        } else if (m == "menuBarToggleRequest") {
            if (onMenuBarToggleRequest) onMenuBarToggleRequest();
        } else if (m == "updateExportProgress") {
            if (!a.isNull() && !a.is<double>()) throw BadArguments{"export progress is not a real number"};
            if (auto p = a.getIf<double>(); p && onExportProgress) onExportProgress(*p);
        } else if (m == "exportInputCutShort") {
            auto end = optionalNumber("endSeconds");
            auto declared = optionalNumber("declaredSeconds");
            if (end && declared && onExportInputCutShort) onExportInputCutShort(*end, *declared);
        } else if (m == "exportNotSynced") {
            if (onExportNotSynced) onExportNotSynced();
        } else if (m == "preRecordingBarAction") {
            const EncodableMap* map = optionalMap(a);
            auto type = optionalText(map ? a.find("type") : nullptr);
            std::optional<EncodableMap> payload;
            if (map)
                if (const EncodableValue* p = a.find("payload"))
                    if (const EncodableMap* pm = optionalMap(*p)) payload = *pm;
            if (type && onPreRecordingBarAction) onPreRecordingBarAction(*type, payload);
        } else if (m == "nativeSelectionChanged") {
            const EncodableMap* map = optionalMap(a);
            auto type = optionalText(map ? a.find("type") : nullptr);
            const EncodableValue* id = map ? a.find("id") : nullptr;
            if (type && onNativeSelectionChanged) onNativeSelectionChanged(*type, id ? *id : EncodableValue());
        } else if (m == "cameraOverlayMoved") {
            auto x = optionalNumber("normalizedX");
            auto y = optionalNumber("normalizedY");
            if (x && y && onCameraOverlayMoved) onCameraOverlayMoved(*x, *y);
        } else if (m == "areaSelectionCleared") {
            if (onAreaSelectionCleared) onAreaSelectionCleared();
        } else if (m == "updateAvailable") {
            const EncodableMap* map = optionalMap(a);
            (void)optionalText(map ? a.find("version") : nullptr);
            (void)optionalText(map ? a.find("build") : nullptr);
        } else {
            Log::w(kCategory, "Method not implemented: " + m);
        }
        reply->success();
    } catch (const BadArguments& bad) {
        reply->error("BAD_ARGUMENTS", bad.what);
    }
}

// ---- calls

Task<BridgeResult<EncodableValue>> NativeBridge::invokeMethod(std::string method, EncodableValue arguments,
                                                              int timeoutMs) {
    Promise<BridgeResult<EncodableValue>> promise;
    channel_.invokeMethod(
        method, arguments, [promise](const EncodableValue& v) { promise.resolve(v); },
        [promise](const ChannelError& e) { promise.resolve(BridgeError::channel(e)); },
        [promise, method] { promise.resolve(BridgeError::notImplemented(method)); });
    if (timeoutMs > 0)
        QTimer::singleShot(std::max(timeoutMs, leastTimeoutMs_), this, [promise, method] { promise.resolve(BridgeError::timeout(method)); });
    return promise.task();
}

Task<BridgeStatus> NativeBridge::invokeVoid(std::string method, EncodableValue arguments) {
    auto r = co_await invokeMethod(method, std::move(arguments));
    if (!r) co_return r.error();
    co_return bridgeOk();
}

Task<BridgeResult<bool>> NativeBridge::invokeBool(std::string method, EncodableValue arguments, int timeoutMs) {
    auto r = co_await invokeMethod(method, std::move(arguments), timeoutMs);
    if (!r) co_return r.error();
    if (r.value().isNull()) co_return false;
    if (auto b = r.value().getIf<bool>()) co_return *b;
    co_return BridgeError::badReply(method + " did not answer a bool");
}

Task<BridgeResult<std::map<std::string, bool>>> NativeBridge::getPermissionStatus(int timeoutMs) {
    auto r = co_await invokeMethod("getPermissionStatus", {}, timeoutMs);
    if (!r) co_return r.error();
    Log::d(kCategory, "Permission status fetched", resultContext(r.value()));
    std::map<std::string, bool> status;
    if (r.value().isNull()) co_return status;
    const EncodableMap* m = r.value().asMap();
    if (!m) co_return BridgeError::badReply("getPermissionStatus did not answer a map");
    for (const auto& [k, v] : *m) {
        std::string name = encodableText(k);
        if (name == "getPermissionStatus") continue;
        status[name] = parseBool(v);
    }
    co_return status;
}

Task<BridgeResult<bool>> NativeBridge::requestScreenRecordingPermission() { return invokeBool("requestScreenRecordingPermission"); }
Task<BridgeResult<bool>> NativeBridge::requestMicrophonePermission() { return invokeBool("requestMicrophonePermission"); }
Task<BridgeResult<bool>> NativeBridge::requestCameraPermission() { return invokeBool("requestCameraPermission"); }
Task<BridgeStatus> NativeBridge::openAccessibilitySettings() { return invokeVoid("openAccessibilitySettings"); }
Task<BridgeStatus> NativeBridge::openScreenRecordingSettings() { return invokeVoid("openScreenRecordingSettings"); }
Task<BridgeStatus> NativeBridge::openSystemSettings(std::string pane) {
    return invokeVoid("openSystemSettings", args({{"pane", pane}}));
}
Task<BridgeStatus> NativeBridge::relaunchApp() { return invokeVoid("relaunchApp"); }
Task<BridgeStatus> NativeBridge::setDisplayTargetMode(int mode) {
    return invokeVoid("setDisplayTargetMode", args({{"mode", mode}}));
}
Task<BridgeStatus> NativeBridge::revealAreaRecordingRegion() { return invokeVoid("revealAreaRecordingRegion"); }
Task<BridgeStatus> NativeBridge::clearAreaRecordingSelection() { return invokeVoid("clearAreaRecordingSelection"); }
Task<BridgeStatus> NativeBridge::setExcludeRecorderApp(bool exclude) {
    return invokeVoid("setExcludeRecorderApp", args({{"exclude", exclude}}));
}
Task<BridgeResult<bool>> NativeBridge::getExcludeRecorderApp(int timeoutMs) {
    return invokeBool("getExcludeRecorderApp", {}, timeoutMs);
}
Task<BridgeStatus> NativeBridge::setFileNameTemplate() {
    return invokeVoid("setFileNameTemplate", args({{"template", kFileNameTemplate}}));
}
Task<BridgeStatus> NativeBridge::setRecordingIndicatorPinned(bool pinned) {
    return invokeVoid("setRecordingIndicatorPinned", args({{"pinned", pinned}}));
}
Task<BridgeStatus> NativeBridge::setOverlayLinkedToRecording(bool linked) {
    return invokeVoid("setOverlayLinkedToRecording", args({{"linked", linked}}));
}
Task<BridgeStatus> NativeBridge::setCursorHighlightEnabled(bool enabled) {
    return invokeVoid("setCursorHighlightEnabled", args({{"enabled", enabled}}));
}
Task<BridgeStatus> NativeBridge::setCursorHighlightLinkedToRecording(bool linked) {
    return invokeVoid("setCursorHighlightLinkedToRecording", args({{"linked", linked}}));
}
Task<BridgeStatus> NativeBridge::previewOpen(std::string sessionId, std::string path) {
    return invokeVoid("previewOpen", args({{"sessionId", sessionId}, {"path", path}}));
}
Task<BridgeStatus> NativeBridge::previewClose(std::string sessionId) {
    return invokeVoid("previewClose", args({{"sessionId", sessionId}}));
}
Task<BridgeStatus> NativeBridge::setAudioMix(std::optional<std::string> sessionId, double gain, double volume) {
    EncodableMap m;
    if (sessionId) m.emplace_back("sessionId", *sessionId);
    m.emplace_back("gain", gain);
    m.emplace_back("volume", volume);
    return invokeVoid("updateAudioPreview", EncodableValue(std::move(m)));
}
Task<BridgeStatus> NativeBridge::setPreRecordingBarState(EncodableValue state) {
    return invokeVoid("setPreRecordingBarState", std::move(state));
}
Task<BridgeStatus> NativeBridge::setPreRecordingBarEnabled(bool enabled) {
    return invokeVoid("setPreRecordingBarEnabled", args({{"enabled", enabled}}));
}
Task<BridgeStatus> NativeBridge::showPreRecordingBar() { return invokeVoid("showPreRecordingBar"); }
Task<BridgeStatus> NativeBridge::togglePreRecordingBar() { return invokeVoid("togglePreRecordingBar"); }

Task<void> NativeBridge::previewSetZoomSegments(std::string sessionId, std::vector<ZoomSegment> segments) {
    auto r = co_await invokeMethod("previewSetZoomSegments", segmentBoundsArgs(sessionId, segments));
    if (!r) Log::e(kCategory, "previewSetZoomSegments failed: " + r.error().text());
}

Task<BridgeResult<std::vector<ZoomSegment>>> NativeBridge::fetchSegments(std::string method,
                                                                          std::string videoPath) {
    auto r = co_await invokeMethod(method, videoPathArgs(videoPath));
    if (!r) co_return r.error();
    std::vector<ZoomSegment> out;
    if (r.value().isNull()) co_return out;
    const EncodableList* list = r.value().asList();
    if (!list) co_return BridgeError::badReply(method + " did not answer a list");
    for (const auto& item : *list) {
        auto seg = ZoomSegment::fromMap(item);
        if (!seg) co_return seg.error();
        out.push_back(seg.value());
    }
    co_return out;
}

Task<std::vector<ZoomSegment>> NativeBridge::getZoomSegments(std::string videoPath) {
    auto r = co_await fetchSegments("getZoomSegments", videoPath);
    if (!r) {
        Log::e(kCategory, "getZoomSegments failed: " + r.error().text());
        co_return std::vector<ZoomSegment>{};
    }
    co_return r.value();
}

Task<std::vector<ZoomSegment>> NativeBridge::getManualZoomSegments(std::string videoPath) {
    auto r = co_await fetchSegments("getManualZoomSegments", videoPath);
    if (!r) {
        Log::e(kCategory, "getManualZoomSegments failed: " + r.error().text());
        co_return std::vector<ZoomSegment>{};
    }
    std::vector<ZoomSegment> out;
    for (const auto& s : r.value()) out.push_back(s.withSource("manual"));
    co_return out;
}

Task<bool> NativeBridge::saveManualZoomSegments(std::string videoPath, std::vector<ZoomSegment> segments) {
    auto r = co_await invokeBool("saveManualZoomSegments", manualSegmentsArgs(videoPath, segments));
    if (!r) {
        Log::e(kCategory, "saveManualZoomSegments failed: " + r.error().text());
        co_return false;
    }
    co_return r.value();
}

Task<bool> NativeBridge::checkForUpdates() {
    auto r = co_await invokeBool("checkForUpdates");
    if (!r) {
        Log::e(kCategory, "Failed to invoke checkForUpdates", r.error().text());
        co_return false;
    }
    co_return r.value();
}

}  // namespace pelorin::app
