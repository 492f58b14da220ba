// Preview, player, processing, export and zoom methods. Requests that find no preview view are
// held in the process-wide preview slots for the view factory; the manual zoom segments live
// in their sidecar store. The facade's composition and export operations are not part of this
// build yet: "processVideo", "exportVideo", "cancelExport" and "getZoomSegments" answer the
// not-implemented marker after their argument checks.
#include "Runner/Capture/Zoom/ZoomManualStore.h"
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/MainWindow.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/PreviewSlots.h"

#include <algorithm>

namespace pelorin::channels::handlers {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// The current view when it shows exactly this session.
InlinePreviewView* viewMatching(const std::optional<std::string>& sessionId) {
    InlinePreviewView* view = PreviewSlots::currentPreviewView();
    if (!view || !sessionId || !view->currentSessionId() || *view->currentSessionId() != *sessionId) return nullptr;
    return view;
}

EncodableMap previewContext(const std::string& sessionId, const std::string& path) {
    return {{EncodableValue("sessionId"), EncodableValue(sessionId)}, {EncodableValue("path"), EncodableValue(path)}};
}

// {startMs, endMs} of each map carrying both as integers, in order; none when not a list of maps.
std::optional<std::vector<ZoomTimelineSegment>> parseZoomSegmentsArgument(const ChannelArguments& args,
                                                                         const std::string& key) {
    auto list = args.listOfMaps(key);
    if (!list) return std::nullopt;
    std::vector<ZoomTimelineSegment> segments;
    for (const auto& item : *list) {
        auto start = ChannelArguments::integerOf(item.find("startMs"));
        auto end = ChannelArguments::integerOf(item.find("endMs"));
        if (start && end) segments.push_back({*start, *end});
    }
    return segments;
}

void setAudioMix(const std::optional<std::string>& sessionId, double gain, double volume) {
    InlinePreviewView* view = PreviewSlots::currentPreviewView();
    if (!view) return;
    if (sessionId && (!view->currentSessionId() || *view->currentSessionId() != *sessionId)) return;
    view->updateAudioMixOnly(std::clamp(gain, 0.0, 24.0), std::clamp(volume, 0.0, 100.0));
}

}  // namespace

// ---- preview and player ------------------------------------------------------------------------

void previewOpen(MethodContext& context, engine::ChannelReply reply) {
    auto path = context.args.string("path");
    auto sessionId = context.args.string("sessionId");
    if (!path || !nonEmpty(sessionId)) return badArgs(reply, "missing path/sessionId");
    InlinePreviewView* view = PreviewSlots::currentPreviewView();
    EncodableMap logContext = previewContext(*sessionId, *path);
    logContext.emplace_back(EncodableValue("hasInlinePreviewView"), EncodableValue(view != nullptr));
    NativeLogger::info("Preview", "Received previewOpen request", logContext);
    context.window.bringMainWindowToFront();
    context.window.updatePreRecordingBarVisibility();
    PreviewSlots::pendingOpenRequest() = PendingOpenRequest{*sessionId, *path};
    if (view) {
        NativeLogger::info("Preview", "Opening preview immediately on existing host view", previewContext(*sessionId, *path));
        view->open(*path, *sessionId);
        PreviewSlots::pendingOpenRequest().reset();
    } else {
        NativeLogger::info("Preview", "Stored pending previewOpen request until host view is created",
                           previewContext(*sessionId, *path));
    }
    reply->success();
}

void previewClose(MethodContext& context, engine::ChannelReply reply) {
    auto sessionId = context.args.string("sessionId");
    if (!nonEmpty(sessionId)) return badArgs(reply, "missing sessionId");
    context.window.updatePreRecordingBarVisibility();
    PreviewSlots::pendingOpenRequest().reset();
    PreviewSlots::pendingPreviewParams().reset();
    PreviewSlots::pendingPreviewZoomSegments().reset();
    if (InlinePreviewView* view = viewMatching(sessionId)) {
        view->teardown("uiRequest");
    } else {
        context.window.emitWorkflowEvent({{EncodableValue("type"), EncodableValue("previewClosed")},
                                          {EncodableValue("sessionId"), EncodableValue(*sessionId)},
                                          {EncodableValue("reason"), EncodableValue("uiRequest")}});
    }
    reply->success();
}

void previewPlay(MethodContext& context, engine::ChannelReply reply) {
    if (auto* view = viewMatching(context.args.string("sessionId"))) view->play();
    reply->success();
}

void previewPause(MethodContext& context, engine::ChannelReply reply) {
    if (auto* view = viewMatching(context.args.string("sessionId"))) view->pause();
    reply->success();
}

void previewSeekTo(MethodContext& context, engine::ChannelReply reply) {
    if (auto* view = viewMatching(context.args.string("sessionId"))) view->seek(context.args.integer("ms").value_or(0));
    reply->success();
}

void playerPlay(MethodContext&, engine::ChannelReply reply) {
    if (auto* view = PreviewSlots::currentPreviewView()) view->play();
    reply->success();
}

void playerPause(MethodContext&, engine::ChannelReply reply) {
    if (auto* view = PreviewSlots::currentPreviewView()) view->pause();
    reply->success();
}

void playerSeekTo(MethodContext& context, engine::ChannelReply reply) {
    if (auto* view = PreviewSlots::currentPreviewView()) view->seek(context.args.integer("ms").value_or(0));
    reply->success();
}

void inlinePreviewStop(MethodContext&, engine::ChannelReply reply) {
    if (auto* view = PreviewSlots::currentPreviewView()) view->close("reset");
    reply->success();
}

// ---- processing, export and zoom -------------------------------------------------------------------

void processVideo(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("path")) return badArgs(reply, "Missing path/width/height");
    notAvailable(reply);
}

void exportVideo(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("path")) return badArgs(reply, "Missing path/width/height");
    notAvailable(reply);
}

void cancelExport(MethodContext&, engine::ChannelReply reply) { notAvailable(reply); }

void updateAudioPreview(MethodContext& context, engine::ChannelReply reply) {
    const auto& a = context.args;
    double gain = a.real("gain").value_or(a.real("audioGainDb").value_or(0));
    double volume = a.real("volume").value_or(a.real("audioVolumePercent").value_or(100));
    setAudioMix(a.string("sessionId"), gain, volume);
    reply->success();
}

void previewSetAudioMix(MethodContext& context, engine::ChannelReply reply) {
    const auto& a = context.args;
    setAudioMix(a.string("sessionId"), a.real("audioGainDb").value_or(0), a.real("audioVolumePercent").value_or(100));
    reply->success();
}

void previewSetAudioGainDb(MethodContext& context, engine::ChannelReply reply) {
    if (auto* view = PreviewSlots::currentPreviewView())
        view->updateAudioMixOnly(std::clamp(context.args.real("audioGainDb").value_or(0), 0.0, 24.0), 100);
    reply->success();
}

void getZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    if (!context.args.string("videoPath")) return badArgs(reply, "Missing videoPath");
    notAvailable(reply);
}

void getManualZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    auto path = context.args.string("videoPath");
    if (!path) return badArgs(reply, "Missing videoPath");
    reply->success(EncodableValue(ZoomManualStore::shared().load(*path)));
}

void saveManualZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    auto path = context.args.string("videoPath");
    auto segments = context.args.listOfMaps("segments");
    if (!path || !segments) return badArgs(reply, "Missing args");
    reply->success(EncodableValue(ZoomManualStore::shared().save(*path, *segments)));
}

void previewSetZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    auto sessionId = context.args.string("sessionId");
    auto segments = parseZoomSegmentsArgument(context.args, "segments");
    if (!sessionId || !segments) return badArgs(reply, "Missing segments");
    if (auto* view = viewMatching(sessionId)) {
        view->updateZoomSegmentsOnly(*segments);
    } else if (auto& pending = PreviewSlots::pendingOpenRequest(); pending && pending->sessionId == *sessionId) {
        PreviewSlots::pendingPreviewZoomSegments() = std::move(*segments);
    }
    reply->success();
}

}  // namespace pelorin::channels::handlers
