/*
 * Connects the update framework to the UI. A check runs through the owned updater, which reports
 * back through the delegate callbacks; these log the outcome and, where the UI must know, queue a
 * main-queue task that sends it to the channel or the event sink. The stream handler at the end
 * only puts that sink in place and takes it away. A failure during the start of a check goes back
 * as the return value instead of an event.
 */
#include "Runner/Platform/Updates/UpdaterController.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Platform/Updates/UpdateConsentPrompt.h"

#include <mutex>

namespace pelorin {

using engine::EncodableMap;
using engine::EncodableValue;

std::shared_ptr<UpdaterController> UpdaterController::shared() {
    static std::shared_ptr<UpdaterController> instance;
    static std::once_flag once;
    std::call_once(once, [] {
        // Passes a function rather than finished settings, so the user defaults are read when the
        // updater calls it.
        instance = make([] { return updates::UpdaterSettings::fromDefaults(foundation::UserDefaults::standard()); },
                        std::make_unique<updates::HttpsUpdateTransport>(), std::make_shared<UpdateConsentPrompt>());
    });
    return instance;
}

std::shared_ptr<UpdaterController> UpdaterController::make(updates::StandardUpdater::SettingsProvider settings,
                                                           std::unique_ptr<updates::UpdateTransport> transport,
                                                           std::shared_ptr<updates::UpdateUserDriver> userDriver) {
    // The shared_ptr must exist before createUpdater() runs, because weak_from_this() yields an
    // empty pointer until one owns the object. That is why the setup is not done in the
    // constructor.
    std::shared_ptr<UpdaterController> controller(new UpdaterController());
    controller->createUpdater(std::move(settings), std::move(transport), std::move(userDriver));
    return controller;
}

void UpdaterController::createUpdater(updates::StandardUpdater::SettingsProvider settings,
                                      std::unique_ptr<updates::UpdateTransport> transport,
                                      std::shared_ptr<updates::UpdateUserDriver> userDriver) {
    userDriver_ = std::move(userDriver);
    updaterController_ = std::make_unique<updates::StandardUpdater>(std::move(settings), std::move(transport),
                                                                    weak_from_this(), userDriver_);
    // Starts last, when the updater is already stored and has its delegate and user driver.
    updaterController_->startUpdater();
}

// Tells a failed start from a later failure: an abort reported while
// updaterController_->checkForUpdates() is still on the stack sets abortedWhileStarting_ and makes
// this return false. An abort after it returns finds starting_ false and becomes an event.
bool UpdaterController::checkForUpdates() {
    starting_ = true;
    abortedWhileStarting_ = false;
    updaterController_->checkForUpdates();
    starting_ = false;
    return !abortedWhileStarting_;
}

void UpdaterController::didFindValidUpdate(const updates::UpdateItem& item) {
    // Copies the strings, since the task below runs after this call, when the item may be gone.
    const std::string version = item.displayVersion;
    const std::string build = item.version;
    NativeLogger::info("Updater", "Update available",
                       {{EncodableValue("version"), EncodableValue(version)}, {EncodableValue("build"), EncodableValue(build)}});
    std::weak_ptr<UpdaterController> weak = weak_from_this();
    foundation::MainQueue::async([weak, version, build] {
        if (auto self = weak.lock()) {
            if (auto channel = self->channel_.lock())
                channel->invokeMethod("updateAvailable", EncodableValue(EncodableMap{
                                                             {EncodableValue("version"), EncodableValue(version)},
                                                             {EncodableValue("build"), EncodableValue(build)}}));
        }
        // Locks again, as the first lock ended with its block. Channel and sink are independent: a
        // missing channel does not stop the event.
        if (auto self = weak.lock(); self && self->eventSink_) {
            self->eventSink_->success(EncodableValue(EncodableMap{{EncodableValue("type"), EncodableValue("updateAvailable")},
                                                                  {EncodableValue("version"), EncodableValue(version)},
                                                                  {EncodableValue("build"), EncodableValue(build)}}));
        }
    });
}

void UpdaterController::didNotFindUpdate() { NativeLogger::debug("Updater", "No update available"); }

// Logs every abort, but sends the event only for one that comes after the start, so the UI does
// not hear of the same failure twice.
void UpdaterController::didAbortWithError(const Error& error) {
    NativeLogger::log("ERROR", "Updater", "Update check aborted",
                      {{EncodableValue("error"), EncodableValue(error.description)}});
    if (starting_) {
        abortedWhileStarting_ = true;  // the false answer of checkForUpdates says it
        return;
    }
    std::weak_ptr<UpdaterController> weak = weak_from_this();
    const std::string description = error.description;
    foundation::MainQueue::async([weak, description] {
        if (auto self = weak.lock(); self && self->eventSink_)
            self->eventSink_->success(EncodableValue(EncodableMap{{EncodableValue("type"), EncodableValue("updateCheckFailed")},
                                                                  {EncodableValue("error"), EncodableValue(description)}}));
    });
}

void UpdaterController::willInstallUpdate(const updates::UpdateItem& item) {
    NativeLogger::info("Updater", "Installing update", {{EncodableValue("version"), EncodableValue(item.displayVersion)}});
}

// A new listener replaces the sink of the one before. The provider is called here, not in the
// constructor, so creating the handler does not create the controller.
std::optional<engine::ChannelError> UpdaterStreamHandler::onListen(const EncodableValue&,
                                                                   std::unique_ptr<engine::EventSink> events) {
    controller_()->setEventSink(std::move(events));
    return std::nullopt;
}

std::optional<engine::ChannelError> UpdaterStreamHandler::onCancel(const EncodableValue&) {
    // With the sink gone, tasks already queued find it null and send nothing.
    controller_()->setEventSink(nullptr);
    return std::nullopt;
}

}  // namespace pelorin
