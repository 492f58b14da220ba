// Preview, player, processing, export and zoom methods: the dispatcher checks the required keys;
// the preview slots, the exporter and the zoom stores carry them out (not-implemented until
// they are part of the build).
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/MainWindow.h"

namespace pelorin::channels::handlers {

namespace {
bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }
}  // namespace

void previewOpen(MethodContext& context, engine::ChannelReply reply) {
    auto path = context.args.string("path");
    auto sessionId = context.args.string("sessionId");
    if (!path || !nonEmpty(sessionId)) return badArgs(reply, "missing path/sessionId");
    notAvailable(reply);
}

void previewClose(MethodContext& context, engine::ChannelReply reply) {
    if (!nonEmpty(context.args.string("sessionId"))) return badArgs(reply, "missing sessionId");
    notAvailable(reply);
}

void previewPlay(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void previewPause(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void previewSeekTo(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void playerPlay(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void playerPause(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void playerSeekTo(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void inlinePreviewStop(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

void processVideo(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("path")) return badArgs(reply, "Missing path/width/height");
    notAvailable(reply);
}

void exportVideo(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("path")) return badArgs(reply, "Missing path/width/height");
    notAvailable(reply);
}

void cancelExport(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void updateAudioPreview(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void previewSetAudioMix(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void previewSetAudioGainDb(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

void getZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("videoPath")) return badArgs(reply, "Missing videoPath");
    notAvailable(reply);
}

void getManualZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("videoPath")) return badArgs(reply, "Missing videoPath");
    notAvailable(reply);
}

void saveManualZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("videoPath") || !context.args.listOfMaps("segments")) return badArgs(reply, "Missing args");
    notAvailable(reply);
}

void previewSetZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("sessionId") || !context.args.listOfMaps("segments")) return badArgs(reply, "Missing segments");
    notAvailable(reply);
}

}  // namespace pelorin::channels::handlers
