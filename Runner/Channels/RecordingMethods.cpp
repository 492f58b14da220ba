// Recording control, capture target, device and capture settings methods, carried out by the
// recording facade; the dispatcher reads the keys with their defaults.
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/MainWindow.h"
#include "Runner/Platform/DisplayList.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace pelorin::channels::handlers {

namespace {
ScreenRecorderFacade& facade(MethodContext& context) { return context.window.screenRecorder(); }

// Keeps "no id" apart from id 0. A double holds every uint32_t exactly, so even 4294967295 passes
// without rounding.
std::optional<double> asDouble(std::optional<uint32_t> id) {
    if (!id) return std::nullopt;
    return double(*id);
}
}  // namespace

// Outside the unnamed namespace because the handlers in other files call it too. It answers the
// call, so a handler must return right after it and leave the reply alone.
void badArgs(const engine::ChannelReply& reply, const char* message) {
    reply->error("BAD_ARGS", std::string(message));
}

// ---- recording control ----------------------------------------------------------------------------

void startRecording(MethodContext& context, engine::ChannelReply reply) {
    // A null pointer says the call carried no map, which differs from an empty one. The pointer
    // leads into the call's own arguments, so it must not be used once they are gone.
    facade(context).startRecording(context.args.hasMap() ? &context.args.raw() : nullptr, std::move(reply));
}

void stopRecording(MethodContext& context, engine::ChannelReply reply) { facade(context).stopRecording(std::move(reply)); }

void getCaptureDiagnostics(MethodContext& context, engine::ChannelReply reply) {
    facade(context).captureDiagnostics(std::move(reply));
}

// Answered once the start-up pass over interrupted recordings has ended.
void getRecoveredRecordings(MethodContext& context, engine::ChannelReply reply) {
    facade(context).recoveredRecordings(std::move(reply));
}

// ---- capture target, devices and displays -------------------------------------------------------

void getDisplays(MethodContext& context, engine::ChannelReply reply) {
    // Answered at once from the window's display service, without the facade.
    reply->success(engine::EncodableValue(displayList(context.window.displayService())));
}

void getAppWindows(MethodContext& context, engine::ChannelReply reply) { facade(context).getAppWindows(std::move(reply)); }

void setDisplay(MethodContext& context, engine::ChannelReply reply) {
    // A missing id is not refused here: it reaches the facade as nullopt. setAppWindowTarget does
    // the same.
    facade(context).setDisplay(asDouble(context.args.identifier("id")), std::move(reply));
}

void setAppWindowTarget(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setAppWindowTarget(asDouble(context.args.identifier("windowId")), std::move(reply));
}

void setDisplayTargetMode(MethodContext& context, engine::ChannelReply reply) {
    auto mode = context.args.signedNumber("mode");
    // Unlike a missing id, a missing mode is refused, with an error code of its own. The range of
    // a mode that is present is not checked here.
    if (!mode) return reply->error("BAD_MODE", std::string("Missing/invalid 'mode'"));
    facade(context).setDisplayTargetMode(double(*mode), std::move(reply));
}

void getAudioSources(MethodContext& context, engine::ChannelReply reply) { facade(context).getAudioSources(std::move(reply)); }

void setAudioSource(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setAudioSource(context.args.string("id"), std::move(reply));
}

void getVideoSources(MethodContext& context, engine::ChannelReply reply) { facade(context).getVideoSources(std::move(reply)); }

void setVideoSource(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setVideoSource(context.args.string("id"), std::move(reply));
}

void pickAreaRecordingRegion(MethodContext& context, engine::ChannelReply reply) {
    // Set before the pick starts, so that the pre-recording bar stays off the screen while the
    // area is being chosen.
    context.window.setAreaSelectionInProgress(true);
    // The pick may end after the window has been destroyed; the QPointer is null then. The lambda
    // holds its own copy of the reply, which keeps it alive until the answer.
    QPointer<MainWindow> weak(&context.window);
    facade(context).pickAreaRecordingRegion([weak, reply](const engine::EncodableValue& area) {
        if (weak) weak->areaPickFinished();
        reply->success(area);  // answered even when the window is gone
    });
}

void revealAreaRecordingRegion(MethodContext& context, engine::ChannelReply reply) {
    facade(context).revealAreaRecordingRegion(std::move(reply));
}

void clearAreaRecordingSelection(MethodContext& context, engine::ChannelReply reply) {
    // The flag is cleared first and the bar's visibility updated last, so that the update no
    // longer sees a selection in progress.
    context.window.setAreaSelectionInProgress(false);
    facade(context).clearAreaRecordingSelection(std::move(reply));
    context.window.updatePreRecordingBarVisibility();
}

// ---- capture settings -------------------------------------------------------------------------------

void setCaptureFrameRate(MethodContext& context, engine::ChannelReply reply) {
    // The argument has 64 bits and the facade takes an int, so it is clamped first: 5000000000
    // becomes 2147483647, where a plain cast would give 705032704. Without "fps" the rate is left
    // as it is and the call still succeeds.
    if (auto fps = context.args.integer("fps"))
        facade(context).setCaptureFrameRate(int(std::clamp<int64_t>(*fps, std::numeric_limits<int>::min(),
                                                                    std::numeric_limits<int>::max())));
    reply->success();
}

void setExcludeRecorderApp(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setExcludeRecorderApp(context.args.boolean("exclude").value_or(false), std::move(reply));
}

void getExcludeRecorderApp(MethodContext& context, engine::ChannelReply reply) {
    facade(context).getExcludeRecorderApp(std::move(reply));
}

void setExcludeMicFromSystemAudio(MethodContext& context, engine::ChannelReply reply) {
    // A missing key counts as true here but as false in setExcludeRecorderApp, so the two defaults
    // must not be merged.
    facade(context).setExcludeMicFromSystemAudio(context.args.boolean("exclude").value_or(true), std::move(reply));
}

void getExcludeMicFromSystemAudio(MethodContext& context, engine::ChannelReply reply) {
    facade(context).getExcludeMicFromSystemAudio(std::move(reply));
}

void setRecordingQuality(MethodContext& context, engine::ChannelReply reply) {
    // Passed on as an optional, so the facade can tell a missing quality from an empty one; the
    // file name template below works the same way.
    facade(context).setRecordingQuality(context.args.string("quality"), std::move(reply));
}

void setFileNameTemplate(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setFileNameTemplate(context.args.string("template"), std::move(reply));
}

void setRecordingIndicatorPinned(MethodContext& context, engine::ChannelReply reply) {
    // A missing key unpins the indicator.
    facade(context).setRecordingIndicatorPinned(context.args.boolean("pinned").value_or(false), std::move(reply));
}

}  // namespace pelorin::channels::handlers
