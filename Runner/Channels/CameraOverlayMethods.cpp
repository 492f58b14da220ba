// Camera overlay and cursor highlight methods: the dispatcher reads the keys (required ones
// answer their error before anything happens) and converts colours; the recording facade
// stores and applies the values.
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/MainWindow.h"

#include <QColor>

namespace pelorin::channels::handlers {

namespace {
ScreenRecorderFacade& facade(MethodContext& context) { return context.window.screenRecorder(); }
}  // namespace

// Each byte becomes a fraction of 255: 0x80FF4000 gives red 1.0, green about 0.25, blue 0 and
// alpha about 0.5.
QColor colorFromARGB(int64_t argb) {
    // Going through unsigned makes the mask well defined for negative input, so a colour sent as a
    // signed 32-bit number also works: -16777216 becomes 0xFF000000, opaque black.
    const auto v = uint32_t(uint64_t(argb) & 0xFFFFFFFFu);
    // Alpha is the top byte of the input but the last parameter here, hence the shift by 24 at the
    // end.
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                            float((v & 0xFF) / 255.0), float(((v >> 24) & 0xFF) / 255.0));
}

void setOverlayEnabled(MethodContext& context, engine::ChannelReply reply) {
    // The reply moves into the facade, which becomes responsible for answering; nothing here may
    // use it afterwards.
    facade(context).setOverlayEnabled(context.args.boolean("enabled").value_or(false), std::move(reply));
}

void setOverlayLinkedToRecording(MethodContext& context, engine::ChannelReply reply) {
    // A missing key means linked, whereas a missing "enabled" key above means off.
    facade(context).setOverlayLinkedToRecording(context.args.boolean("linked").value_or(true), std::move(reply));
}

void showCameraOverlay(MethodContext& context, engine::ChannelReply reply) {
    // The untouched argument is logged, so values that the typed read below would clamp or treat
    // as absent still show up as they were sent. A null argument is logged as the text "nil".
    const engine::EncodableValue& raw = context.call.arguments;
    NativeLogger::warning("CameraOverlayBridge", "CALL showCameraOverlay() from channel",
                          {{engine::EncodableValue("method"), engine::EncodableValue(context.call.method)},
                           {engine::EncodableValue("args"), raw.isNull() ? engine::EncodableValue("nil") : raw}});
    // The size is passed on as an optional, so the facade can tell "no size given" from a size of
    // 0.
    facade(context).showCameraOverlay(context.args.screenExtent("size"), std::move(reply));
}

void hideCameraOverlay(MethodContext& context, engine::ChannelReply reply) { facade(context).hideCameraOverlay(std::move(reply)); }

void setCameraOverlayFrame(MethodContext& context, engine::ChannelReply reply) {
    // Each key falls back on its own: a call with only x = 100 yields 100, 40, 220, 220. Defaults
    // replace absent values, not out-of-range ones, so a width of -5 is clamped to 0 rather than
    // becoming 220.
    const auto& a = context.args;
    facade(context).setCameraOverlayFrame(a.screenCoordinate("x").value_or(40), a.screenCoordinate("y").value_or(40),
                                          a.screenExtent("w").value_or(220), a.screenExtent("h").value_or(220),
                                          std::move(reply));
}

void setCameraOverlaySize(MethodContext& context, engine::ChannelReply reply) {
    // No default is filled in here; an absent size reaches the facade as an empty optional.
    facade(context).setCameraOverlaySize(context.args.screenExtent("size"), std::move(reply));
}

void setCameraOverlayShape(MethodContext& context, engine::ChannelReply reply) {
    // "shapeId" wins when both keys are sent. The test is for presence, not value, so a shapeId of
    // 0 is kept, while one of the wrong kind falls through to "shape" and then to 5.
    auto shape = context.args.integer("shapeId");
    if (!shape) shape = context.args.integer("shape");
    facade(context).setCameraOverlayShape(shape.value_or(5), std::move(reply));
}

void setCameraOverlayShadow(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setCameraOverlayShadow(context.args.integer("shadow").value_or(0), std::move(reply));
}

void setCameraOverlayBorder(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setCameraOverlayBorder(context.args.integer("border").value_or(0), std::move(reply));
}

void setCameraOverlayRoundness(MethodContext& context, engine::ChannelReply reply) {
    // NaN and infinities read as absent and become 0, but a finite value is passed on without a
    // range check.
    facade(context).setCameraOverlayRoundness(context.args.real("roundness").value_or(0), std::move(reply));
}

void setCameraOverlayOpacity(MethodContext& context, engine::ChannelReply reply) {
    // The fallback is 1.0 rather than 0, so a call without the key yields an opaque overlay, not
    // an invisible one.
    facade(context).setCameraOverlayOpacity(context.args.real("opacity").value_or(1.0), std::move(reply));
}

void setOverlayMirror(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setOverlayMirror(context.args.boolean("mirrored").value_or(true), std::move(reply));
}

void setCameraOverlayPosition(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setCameraOverlayPosition(context.args.integer("position").value_or(3), std::move(reply));
}

void setCameraOverlayBorderWidth(MethodContext& context, engine::ChannelReply reply) {
    auto width = context.args.real("width");
    // A width of 0 is present and goes through; just a missing, mistyped or non-finite one is
    // refused. The error is answered here because the reply has not been moved yet.
    if (!width) return badArgs(reply, "Missing width");
    facade(context).setCameraOverlayBorderWidth(*width, std::move(reply));
}

void setCameraOverlayBorderColor(MethodContext& context, engine::ChannelReply reply) {
    auto color = context.args.integer("color");
    // Checked before the conversion, since dereferencing an empty optional is undefined.
    if (!color) return badArgs(reply, "Missing color");
    facade(context).setCameraOverlayBorderColor(colorFromARGB(*color), std::move(reply));
}

void setCameraOverlayCustomPosition(MethodContext& context, engine::ChannelReply reply) {
    auto x = context.args.real("normalizedX");
    auto y = context.args.real("normalizedY");
    // Both coordinates are required together, so a call with just one leaves the stored position
    // untouched instead of mixing it with a default.
    if (!x || !y) return badArgs(reply, "Missing normalizedX/normalizedY");
    facade(context).setCameraOverlayCustomPosition(*x, *y, std::move(reply));
}

void setCameraOverlayHighlight(MethodContext& context, engine::ChannelReply reply) {
    auto enabled = context.args.boolean("enabled");
    // Tests whether the key was given, not its value: an explicit false passes this line and turns
    // the highlight off.
    if (!enabled) return badArgs(reply, "Missing enabled");
    facade(context).setCameraOverlayHighlight(*enabled, std::move(reply));
}

void setCameraOverlayHighlightStrength(MethodContext& context, engine::ChannelReply reply) {
    auto strength = context.args.real("strength");
    if (!strength) return badArgs(reply, "Missing strength");
    facade(context).setCameraOverlayHighlightStrength(*strength, std::move(reply));
}

void setChromaKeyEnabled(MethodContext& context, engine::ChannelReply reply) {
    auto enabled = context.args.boolean("enabled");
    // This method and the strength one below answer a missing key with their own code and text
    // instead of going through badArgs.
    if (!enabled) return reply->error("INVALID_ARGUMENT", std::string("enabled is required"));
    // This facade call takes no reply, so the handler has to answer success itself; without the
    // next line the caller would wait forever.
    facade(context).setChromaKeyEnabled(*enabled);
    reply->success();
}

void setChromaKeyStrength(MethodContext& context, engine::ChannelReply reply) {
    auto strength = context.args.real("strength");
    if (!strength) return reply->error("INVALID_ARGUMENT", std::string("strength is required"));
    // As with the enabled flag, the facade gets no reply and success is answered here.
    facade(context).setChromaKeyStrength(*strength);
    reply->success();
}

void setChromaKeyColor(MethodContext& context, engine::ChannelReply reply) {
    auto color = context.args.integer("color");
    if (!color) return badArgs(reply, "Missing color");
    // Unlike the other two chroma key methods, this one hands the reply to the facade, so
    // answering here as well would use a moved-from reply.
    facade(context).setChromaKeyColor(colorFromARGB(*color), std::move(reply));
}

void setCursorHighlightEnabled(MethodContext& context, engine::ChannelReply reply) {
    // A missing or non-Boolean value switches the highlight off instead of answering an error.
    facade(context).setCursorHighlightEnabled(context.args.boolean("enabled").value_or(false), std::move(reply));
}

void setCursorHighlightLinkedToRecording(MethodContext& context, engine::ChannelReply reply) {
    facade(context).setCursorHighlightLinkedToRecording(context.args.boolean("linked").value_or(true), std::move(reply));
}

}  // namespace pelorin::channels::handlers
