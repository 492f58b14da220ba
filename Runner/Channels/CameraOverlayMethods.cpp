// Camera overlay and cursor highlight methods: the dispatcher checks the required keys, then the
// recording facade stores and applies the values (not-implemented until it is part of the build).
#include "Runner/Channels/ChannelHandlers.h"

namespace pelorin::channels::handlers {

void setOverlayEnabled(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setOverlayLinkedToRecording(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void showCameraOverlay(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void hideCameraOverlay(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlayFrame(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlaySize(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlayShape(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlayShadow(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlayBorder(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlayRoundness(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlayOpacity(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setOverlayMirror(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCameraOverlayPosition(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

void setCameraOverlayBorderWidth(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.real("width")) return badArgs(reply, "Missing width");
    notAvailable(reply);
}

void setCameraOverlayBorderColor(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.integer("color")) return badArgs(reply, "Missing color");
    notAvailable(reply);
}

void setCameraOverlayCustomPosition(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.real("normalizedX") || !context.args.real("normalizedY"))
        return badArgs(reply, "Missing normalizedX/normalizedY");
    notAvailable(reply);
}

void setCameraOverlayHighlight(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.boolean("enabled")) return badArgs(reply, "Missing enabled");
    notAvailable(reply);
}

void setCameraOverlayHighlightStrength(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.real("strength")) return badArgs(reply, "Missing strength");
    notAvailable(reply);
}

void setChromaKeyEnabled(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.boolean("enabled")) return reply->error("INVALID_ARGUMENT", std::string("enabled is required"));
    notAvailable(reply);
}

void setChromaKeyStrength(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.real("strength")) return reply->error("INVALID_ARGUMENT", std::string("strength is required"));
    notAvailable(reply);
}

void setChromaKeyColor(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.integer("color")) return badArgs(reply, "Missing color");
    notAvailable(reply);
}

void setCursorHighlightEnabled(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }
void setCursorHighlightLinkedToRecording(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

}  // namespace pelorin::channels::handlers
