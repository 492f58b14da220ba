#pragma once
// The native side's one contact with the update framework: owns the standard updater, is its
// delegate, logs what it reports and tells the UI about a valid update (the method call
// "updateAvailable" on the screen-recorder channel, then the event on the updater channel) and
// about a check that failed after it started (the event "updateCheckFailed" with "error").
//
// Threads and ownership: shared() creates the one instance once, thread-safely, and keeps it
// for the process. The updater calls the delegate on the main thread; the UI is always told
// from a main-queue task that holds the checker weakly. `channel` is held weakly; the event
// sink is owned until the UI cancels. Everything but shared() is main-thread only.
#include "Engine/EventChannel.h"
#include "Engine/MethodChannel.h"
#include "Frameworks/Updates/StandardUpdater.h"

#include <memory>

namespace pelorin {

class UpdateConsentPrompt;

class UpdaterController final : public updates::UpdaterDelegate,
                                public std::enable_shared_from_this<UpdaterController> {
public:
    static std::shared_ptr<UpdaterController> shared();

    // A checker over its own transport and settings (tests); the updater starts at once.
    static std::shared_ptr<UpdaterController> make(updates::StandardUpdater::SettingsProvider settings,
                                                   std::unique_ptr<updates::UpdateTransport> transport,
                                                   std::shared_ptr<updates::UpdateUserDriver> userDriver);

    void setChannel(std::weak_ptr<engine::MethodChannel> channel) { channel_ = std::move(channel); }
    void setEventSink(std::unique_ptr<engine::EventSink> sink) { eventSink_ = std::move(sink); }
    bool hasEventSink() const { return eventSink_ != nullptr; }

    // A check the user asked for. False when it could not start (no feed configured, or any
    // failure before it returns); later outcomes arrive through the delegate callbacks.
    bool checkForUpdates();
    updates::StandardUpdater& updaterController() { return *updaterController_; }

    // Delegate callbacks.
    void didFindValidUpdate(const updates::UpdateItem& item) override;
    void didNotFindUpdate() override;
    void didAbortWithError(const Error& error) override;
    void willInstallUpdate(const updates::UpdateItem& item) override;

private:
    UpdaterController() = default;
    void createUpdater(updates::StandardUpdater::SettingsProvider settings,
                       std::unique_ptr<updates::UpdateTransport> transport,
                       std::shared_ptr<updates::UpdateUserDriver> userDriver);

    std::unique_ptr<updates::StandardUpdater> updaterController_;
    std::weak_ptr<engine::MethodChannel> channel_;
    std::unique_ptr<engine::EventSink> eventSink_;
    std::shared_ptr<updates::UpdateUserDriver> userDriver_;
    bool starting_ = false;
    bool abortedWhileStarting_ = false;
};

// The updater event channel's stream handler; keeps its sink in UpdaterController::shared().
class UpdaterStreamHandler final : public engine::StreamHandler {
public:
    using ControllerProvider = std::function<std::shared_ptr<UpdaterController>()>;
    explicit UpdaterStreamHandler(ControllerProvider controller = &UpdaterController::shared)
        : controller_(std::move(controller)) {}

    std::optional<engine::ChannelError> onListen(const engine::EncodableValue&,
                                                 std::unique_ptr<engine::EventSink> events) override;
    std::optional<engine::ChannelError> onCancel(const engine::EncodableValue&) override;

private:
    ControllerProvider controller_;
};

}  // namespace pelorin
