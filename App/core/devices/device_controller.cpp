#include "App/core/devices/device_controller.h"

#include "App/app/home/channel_args.h"
#include "App/app/infrastructure/logging/log.h"

#include <algorithm>
#include <cmath>

namespace pelorin::app {

namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

constexpr const char* kCategory = "Device";

EncodableValue optionalInt(std::optional<int64_t> v) { return v ? EncodableValue(*v) : EncodableValue(); }
EncodableValue optionalText(const std::optional<std::string>& v) { return v ? EncodableValue(*v) : EncodableValue(); }

template <class T>
bool listsId(const std::vector<T>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const T& t) { return t.id == id; });
}

}  // namespace

DeviceController::DeviceController(NativeBridge& bridge, StoreOpener openStore, QObject* parent)
    : ChangeNotifier(parent),
      bridge_(bridge),
      openStore_(std::move(openStore)),
      deviceEvents_(kScreenRecorderEventsName, bridge.messenger()) {
    init_ = init();
}

DeviceController::~DeviceController() {
    *alive_ = false;
    if (subscription_) subscription_->cancel();
}

// --- helpers -----------------------------------------------------------------------------

Task<BridgeResult<EncodableValue>> DeviceController::call(std::string method, EncodableMap args) {
    return bridge_.invokeMethod(std::move(method), args.empty() ? EncodableValue() : EncodableValue(std::move(args)));
}

Task<BridgeResult<EncodableList>> DeviceController::callForList(std::string method) {
    auto reply = co_await bridge_.invokeMethod(method);
    if (!reply) co_return reply.error();
    if (reply.value().isNull()) co_return EncodableList{};
    if (auto list = reply.value().asList()) co_return *list;
    co_return BridgeError::badReply(method + " answered no list");
}

void DeviceController::setErrorText(std::string text) {
    errorMessage_ = std::move(text);
    notifyListeners();
}

void DeviceController::setChannelError(const BridgeError& error, const std::string& logPrefix) {
    Log::i(kCategory, logPrefix + error.text());
    setErrorText(error.code());
}

void DeviceController::clearError() {
    if (!errorMessage_) return;
    errorMessage_.reset();
    notifyListeners();
}

Task<void> DeviceController::storeInt(const char* key, std::optional<int64_t> value) {
    auto store = co_await openStore_();
    if (!store) co_return;
    if (value) co_await store->setInt(key, *value);
    else co_await store->remove(key);
}

Task<void> DeviceController::storeText(const char* key, std::optional<std::string> value) {
    auto store = co_await openStore_();
    if (!store) co_return;
    if (value && !value->empty()) co_await store->setString(key, *value);
    else co_await store->remove(key);
}

// --- start-up ----------------------------------------------------------------------------

Task<void> DeviceController::init() {
    auto alive = alive_;
    std::optional<std::string> failure;
    auto store = co_await openStore_();
    if (!*alive) co_return;
    if (store) {
        auto positive = [&](const char* key) -> std::optional<int64_t> {
            auto v = store->getInt(key);
            if (v && *v >= 1) return v;
            return std::nullopt;
        };
        selectedAppWindowId_ = positive("selectedAppWindowId");
        selectedDisplayId_ = positive("selectedDisplayId");
        selectedCamId_ = store->getString("videoDeviceId");
    }
    auto target = co_await call("setAppWindowTarget", channelArgs("windowId", optionalInt(selectedAppWindowId_)));
    if (!*alive) co_return;
    if (!target) {
        failure = target.error().text();
    } else {
        subscribeToDeviceEvents();
        auto audio = reloadAudioSources();
        auto cameras = reloadCameras();
        auto displays = reloadDisplays();
        auto windows = reloadAppWindows();
        for (auto* t : {&audio, &cameras, &displays, &windows}) {
            auto r = co_await *t;
            if (!*alive) co_return;
            if (!r && !failure) failure = r.error().text();
        }
    }
    if (failure) {
        errorMessage_ = *failure;
        Log::e(kCategory, "Failed during initial device hydration", *failure);
    }
    hydrated_ = true;
    notifyListeners();
}

void DeviceController::subscribeToDeviceEvents() {
    std::weak_ptr<bool> alive = alive_;
    subscription_ = deviceEvents_.receiveBroadcastStream(
        {}, {[this, alive](const EncodableValue& event) {
                 if (auto a = alive.lock(); a && *a) handleDeviceEvent(event);
             },
             [this, alive](const engine::ChannelError& error) {
                 if (auto a = alive.lock(); a && *a) setErrorText(BridgeError::channel(error).text());
             },
             {}});
}

void DeviceController::handleDeviceEvent(const EncodableValue& event) {
    const EncodableMap* map = event.asMap();
    if (!map) return;
    ChannelEvent e{*map};
    const auto type = e.text("type");
    if (type == "audioSourcesChanged") {
        // The native side sends it for display changes too: a removed display leaves the list,
        // and a choice that went with it moves to a listed display, the native side told.
        reloadAudioSources().detach();
        reloadDisplays().detach();
    }
    else if (type == "videoSourcesChanged") reloadCameras().detach();
    else if (type == "microphoneLevel") applyMicrophoneLevel(e);
}

void DeviceController::applyMicrophoneLevel(const ChannelEvent& event) {
    if (!hasMicrophone()) return;
    auto number = [&](const char* key) -> std::optional<double> {
        auto v = event.find(key);
        return v ? v->asNumber() : std::nullopt;
    };
    const double linear = std::clamp(number("linear").value_or(0.0), 0.0, 1.0);
    const double dbfs = number("dbfs").value_or(-160.0);
    // The native side decides: it never flags the silence it sends where nothing was measured.
    bool low = dbfs > -120 && dbfs < -32;
    if (auto v = event.find("isLow"); v && !v->isNull()) low = parseBool(*v);
    const bool visible = std::abs(linear - micLevelLinear_) >= 0.01 || std::abs(dbfs - micLevelDbfs_) >= 0.6 ||
                         low != micIsLow_;
    micLevelLinear_ = linear;
    micLevelDbfs_ = dbfs;
    micIsLow_ = low;
    if (visible) notifyListeners();
}

void DeviceController::resetMicrophoneLevel() {
    micLevelLinear_ = 0;
    micLevelDbfs_ = -160;
    micIsLow_ = false;
}

// --- reloads -----------------------------------------------------------------------------

Task<BridgeStatus> DeviceController::reloadDisplays() {
    auto alive = alive_;
    auto reply = co_await callForList("getDisplays");
    if (!*alive) co_return bridgeOk();
    if (!reply) {
        if (!reply.error().isChannelError()) co_return reply.error();
        setChannelError(reply.error(), "Error is ");
        co_return bridgeOk();
    }
    Log::i(kCategory, "Displays: " + std::to_string(reply.value().size()) + " listed");
    std::vector<DisplayInfo> list;
    for (const auto& item : reply.value()) {
        auto d = DisplayInfo::fromMap(item);
        if (!d) co_return BridgeError::badReply("a display entry has the wrong shape");
        list.push_back(*d);
    }
    auto store = co_await openStore_();
    if (!*alive) co_return bridgeOk();
    const std::optional<int64_t> stored = store ? store->getInt("selectedDisplayId") : std::nullopt;
    auto listed = [&](std::optional<int64_t> id) {
        return id && std::any_of(displays_.begin(), displays_.end(), [&](const DisplayInfo& d) { return d.id == *id; });
    };
    displays_ = std::move(list);
    if (listed(selectedDisplayId_)) {
    } else if (listed(stored)) {
        selectedDisplayId_ = stored;
    } else {
        selectedDisplayId_ = displays_.empty() ? std::nullopt : std::optional(displays_.front().id);
    }
    const auto selection = selectedDisplayId_;
    co_await storeInt("selectedDisplayId", selection);
    if (!*alive) co_return bridgeOk();
    notifyListeners();
    // The native side keeps its own display until told; tell it when the list settled elsewhere.
    if (selection && nativeDisplayId_ != std::optional(selection)) {
        nativeDisplayId_ = selection;
        auto told = co_await call("setDisplay", channelArgs("id", optionalInt(selection)));
        if (!*alive) co_return bridgeOk();
        if (!told) {
            nativeDisplayId_.reset();
            if (!told.error().isChannelError()) co_return told.error();
            setChannelError(told.error(), "Error is ");
        }
    }
    co_return bridgeOk();
}

Task<BridgeStatus> DeviceController::reloadAppWindows() {
    auto alive = alive_;
    loadingWindows_ = true;
    notifyListeners();
    auto reply = co_await callForList("getAppWindows");
    if (!*alive) co_return bridgeOk();
    std::optional<std::string> failure;
    std::vector<AppWindowInfo> list;
    if (!reply) {
        failure = reply.error().text();
    } else {
        for (const auto& item : reply.value()) {
            auto w = AppWindowInfo::fromMap(item);
            if (!w) {
                failure = "a window entry has the wrong shape";
                break;
            }
            list.push_back(*w);
        }
    }
    if (failure) {
        Log::i(kCategory, "Error reloading app windows: " + *failure);
    } else {
        appWindows_ = std::move(list);
        if (selectedAppWindowId_ &&
            std::none_of(appWindows_.begin(), appWindows_.end(),
                         [&](const AppWindowInfo& w) { return w.windowId == *selectedAppWindowId_; }))
            selectedAppWindowId_.reset();
    }
    loadingWindows_ = false;
    notifyListeners();
    co_return bridgeOk();
}

Task<BridgeStatus> DeviceController::reloadCameras() {
    auto alive = alive_;
    loadingCams_ = true;
    notifyListeners();
    BridgeStatus result = bridgeOk();
    auto reply = co_await callForList("getVideoSources");
    if (!*alive) co_return bridgeOk();
    if (!reply) {
        if (reply.error().isChannelError()) setChannelError(reply.error(), "Error is ");
        else result = reply.error();
    } else {
        std::vector<CamSource> list;
        bool shapeOk = true;
        for (const auto& item : reply.value()) {
            auto c = CamSource::fromMap(item);
            if (!c) {
                shapeOk = false;
                break;
            }
            list.push_back(*c);
        }
        if (!shapeOk) {
            result = BridgeError::badReply("a camera entry has the wrong shape");
        } else {
            auto store = co_await openStore_();
            if (!*alive) co_return bridgeOk();
            const auto stored = store ? store->getString("videoDeviceId") : std::nullopt;
            cams_ = std::move(list);
            if (stored && listsId(cams_, *stored)) selectedCamId_ = stored;
            else if (selectedCamId_ && listsId(cams_, *selectedCamId_)) {
            } else selectedCamId_ = cams_.empty() ? std::nullopt : std::optional(cams_.front().id);
            const auto selection = selectedCamId_;
            auto told = co_await call("setVideoSource", channelArgs("id", optionalText(selection)));
            if (!*alive) co_return bridgeOk();
            if (!told) {
                if (told.error().isChannelError()) setChannelError(told.error(), "Error is ");
                else result = told.error();
            } else {
                co_await storeText("videoDeviceId", selection);
                if (!*alive) co_return bridgeOk();
            }
        }
    }
    loadingCams_ = false;
    notifyListeners();
    co_return result;
}

Task<BridgeStatus> DeviceController::reloadAudioSources() {
    auto alive = alive_;
    loadingAudio_ = true;
    notifyListeners();
    Log::i(kCategory, "Loading audio resources...");
    BridgeStatus result = bridgeOk();
    auto reply = co_await callForList("getAudioSources");
    if (!*alive) co_return bridgeOk();
    if (!reply) {
        if (reply.error().isChannelError()) setChannelError(reply.error(), "Error loading audio sources: ");
        else result = reply.error();
    } else {
        std::vector<AudioSource> list;
        bool shapeOk = true;
        for (const auto& item : reply.value()) {
            auto a = AudioSource::fromMap(item);
            if (!a) {
                shapeOk = false;
                break;
            }
            list.push_back(*a);
        }
        if (!shapeOk) {
            result = BridgeError::badReply("a microphone entry has the wrong shape");
        } else {
            auto store = co_await openStore_();
            if (!*alive) co_return bridgeOk();
            const auto stored = store ? store->getString("audioDeviceId") : std::nullopt;
            audioSources_ = std::move(list);
            selectedAudioSourceId_ = stored && listsId(audioSources_, *stored) ? *stored : kNoMicrophone;
            if (!hasMicrophone()) resetMicrophoneLevel();
            const std::string sent = selectedAudioSourceId_;
            const auto args = channelArgs("id", hasMicrophone() && !sent.empty() ? EncodableValue(sent) : EncodableValue());
            auto told = co_await call("setAudioSource", args);
            if (!*alive) co_return bridgeOk();
            if (!told) {
                if (told.error().isChannelError()) setChannelError(told.error(), "Error loading audio sources: ");
                else result = told.error();
            } else {
                Log::i(kCategory, "Finished loading audio resources.");
            }
        }
    }
    loadingAudio_ = false;
    notifyListeners();
    co_return result;
}

// --- selections --------------------------------------------------------------------------

Task<void> DeviceController::setDisplay(std::optional<int64_t> id) {
    auto alive = alive_;
    if (id != selectedDisplayId_) {
        selectedDisplayId_ = id;
        notifyListeners();
    }
    nativeDisplayId_ = id;
    auto told = co_await call("setDisplay", channelArgs("id", optionalInt(id)));
    if (!*alive) co_return;
    if (!told) {
        nativeDisplayId_.reset();
        setChannelError(told.error(), "Error is ");
        co_return;
    }
    co_await storeInt("selectedDisplayId", id);
}

Task<void> DeviceController::setAppWindow(std::optional<int64_t> id) {
    auto alive = alive_;
    if (id != selectedAppWindowId_) {
        selectedAppWindowId_ = id;
        notifyListeners();
    }
    co_await storeInt("selectedAppWindowId", id);
    if (!*alive) co_return;
    auto told = co_await call("setAppWindowTarget", channelArgs("windowId", optionalInt(id)));
    if (!*alive) co_return;
    if (!told) setChannelError(told.error(), "Error is ");
}

Task<void> DeviceController::setCamSource(std::optional<std::string> id) {
    auto alive = alive_;
    const auto previous = selectedCamId_;
    if (id != selectedCamId_) {
        selectedCamId_ = id;
        notifyListeners();
    }
    auto told = co_await call("setVideoSource", channelArgs("id", optionalText(id)));
    if (!*alive) co_return;
    if (!told) {
        // A refused camera leaves the one the native side still uses selected.
        if (selectedCamId_ == id) selectedCamId_ = previous;
        setChannelError(told.error(), "Error is ");
        co_return;
    }
    co_await storeText("videoDeviceId", id);
}

Task<void> DeviceController::setAudioSource(std::optional<std::string> id) {
    auto alive = alive_;
    const std::string previous = selectedAudioSourceId_;
    const std::string next = id ? *id : std::string(kNoMicrophone);
    if (next != selectedAudioSourceId_) {
        selectedAudioSourceId_ = next;
        resetMicrophoneLevel();
        notifyListeners();
    }
    const bool none = !id || id->empty() || *id == kNoMicrophone;
    const EncodableMap args = channelArgs("id", none ? EncodableValue() : EncodableValue(*id));
    auto told = co_await call("setAudioSource", args);
    if (!*alive) co_return;
    if (!told) {
        // A refused microphone leaves the one the native side still uses selected.
        if (selectedAudioSourceId_ == next) selectedAudioSourceId_ = previous;
        setChannelError(told.error(), "Error is ");
        co_return;
    }
    std::optional<std::string> stored;
    if (!none) stored = id;
    co_await storeText("audioDeviceId", stored);
}

void DeviceController::dispose() {
    if (subscription_) subscription_->cancel();
    subscription_.reset();
    ChangeNotifier::dispose();
}

}  // namespace pelorin::app
