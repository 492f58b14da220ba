// Recording control, capture target, device and capture settings methods. The recording facade
// carries them out; until it is part of the build they answer the not-implemented marker after
// their own argument checks.
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/MainWindow.h"
#include "Runner/Platform/DisplayList.h"

namespace pelorin::channels::handlers {

void badArgs(const engine::ChannelReply& reply, const char* message) {
    reply->error("BAD_ARGS", std::string(message));
}

void notAvailable(const engine::ChannelReply& reply) { reply->notImplemented(); }

// ---- recording control ----------------------------------------------------------------------------

void startRecording(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void stopRecording(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void getCaptureDiagnostics(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

// ---- capture target, devices and displays -------------------------------------------------------

void getDisplays(MethodContext& context, engine::ChannelReply reply) {
    reply->success(engine::EncodableValue(displayList(context.window.displayService())));
}

void getAppWindows(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setDisplay(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setAppWindowTarget(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

void setDisplayTargetMode(MethodContext& context, engine::ChannelReply reply) {
    auto mode = context.args.signedNumber("mode");
    if (!mode) return reply->error("BAD_MODE", std::string("Missing/invalid 'mode'"));
    notAvailable(reply);
}

void getAudioSources(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setAudioSource(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void getVideoSources(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setVideoSource(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void pickAreaRecordingRegion(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void revealAreaRecordingRegion(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

void clearAreaRecordingSelection(MethodContext& context, engine::ChannelReply reply) {
    context.window.setAreaSelectionInProgress(false);
    notAvailable(reply);
}

// ---- capture settings -------------------------------------------------------------------------------

void setCaptureFrameRate(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setExcludeRecorderApp(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void getExcludeRecorderApp(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setExcludeMicFromSystemAudio(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void getExcludeMicFromSystemAudio(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setRecordingQuality(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setFileNameTemplate(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setRecordingIndicatorPinned(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

}  // namespace pelorin::channels::handlers
