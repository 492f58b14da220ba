// Pre-recording bar, native strings and update methods.
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/MainWindow.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"
#include "Runner/Overlays/Strings/NativeStringsStore.h"
#include "Runner/Platform/Updates/UpdaterController.h"

namespace pelorin::channels::handlers {

void setPreRecordingBarState(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.hasMap()) return badArgs(reply, "");
    MainWindow& window = context.window;
    window.setCountdownActive(context.args.boolean("countdownActive").value_or(false));
    if (auto phase = context.args.integer("phase")) window.setAppPhase(*phase);
    // The bar shows the rest of the state: mode, selections, the audio flags, the update button.
    if (auto* bar = window.preRecordingBarController()) bar->applyState(*context.args.raw().asMap());
    window.updatePreRecordingBarVisibility();
    reply->success();
}

void setPreRecordingBarEnabled(MethodContext& context, engine::ChannelReply reply) {
    context.window.setPreRecordingBarEnabled(context.args.boolean("enabled").value_or(true));
    reply->success();
}

void showPreRecordingBar(MethodContext& context, engine::ChannelReply reply) {
    context.window.showPreRecordingBar();
    reply->success();
}

void togglePreRecordingBar(MethodContext& context, engine::ChannelReply reply) {
    context.window.togglePreRecordingBar();
    reply->success();
}

void cacheLocalizedStrings(MethodContext& context, engine::ChannelReply reply) {
    auto texts = context.args.stringMap();
    if (!texts) return badArgs(reply, "");
    NativeStringsStore::shared().update(*texts);
    NativeLogger::debug("Localization", "Cached " + std::to_string(texts->size()) + " localized strings from the UI");
    reply->success();
}

void checkForUpdates(MethodContext& context, engine::ChannelReply reply) {
    auto updater = UpdaterController::shared();
    updater->setChannel(context.window.channel());
    // A check that could not even start answers false, so the UI can say so.
    reply->success(engine::EncodableValue(updater->checkForUpdates()));
}

}  // namespace pelorin::channels::handlers
