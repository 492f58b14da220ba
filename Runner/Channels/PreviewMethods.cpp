// Preview, player, processing, export and zoom methods. Requests that find no preview view are
// held in the process-wide preview slots for the view factory; the manual zoom segments live
// in their sidecar store; the composition, the audio mix, the export and the automatic zoom
// segments go to the recording facade with the keys read here.
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Capture/Zoom/ZoomManualStore.h"
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/MainWindow.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/PreviewSlots.h"

#include <QPointer>

#include <algorithm>

namespace pelorin::channels::handlers {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// False for a missing value and for an empty one, so previewOpen and previewClose refuse "" as a
// session id.
bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// The current view when it shows exactly this session.
InlinePreviewView* viewMatching(const std::optional<std::string>& sessionId) {
    InlinePreviewView* view = PreviewSlots::currentPreviewView();
    // The null tests come before the dereferences and also decide a case: a call without a session
    // id matches nothing, not even a view that has no session, whereas comparing two empty
    // optionals would call them equal.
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
    // No list gives nullopt, but an empty list gives an empty vector. previewSetZoomSegments
    // relies on the difference: it refuses the first and applies the second.
    if (!list) return std::nullopt;
    std::vector<ZoomTimelineSegment> segments;
    for (const auto& item : *list) {
        auto start = ChannelArguments::integerOf(item.find("startMs"));
        auto end = ChannelArguments::integerOf(item.find("endMs"));
        // An item lacking either bound is skipped and the others are kept: {0, 500}, {700, no
        // end}, {900, 1200} gives two segments. The values go on as sent; start and end are not
        // compared here.
        if (start && end) segments.push_back({*start, *end});
    }
    return segments;
}

// The edit settings shared by "processVideo" and "exportVideo"; `path` is known to be present.
void readEditArguments(const ChannelArguments& a, EditArguments& out) {
    // Dereferenced without a test, so a caller must have checked the path first; both callers
    // answer BAD_ARGS before they get here.
    out.path = *a.string("path");
    out.layoutPreset = a.string("layoutPreset").value_or("auto");
    out.resolutionPreset = a.string("resolutionPreset").value_or("auto");
    // Absent settings take the defaults given here: a call with only a path and padding 12 gives
    // padding 12, cursor size 1, zoom factor 1.5, gain 0 and volume 100.
    out.padding = a.real("padding").value_or(0);
    out.cornerRadius = a.real("cornerRadius").value_or(0);
    out.cursorSize = a.real("cursorSize").value_or(1.0);
    out.zoomFactor = a.real("zoomFactor").value_or(1.5);
    out.audioGainDb = a.real("audioGainDb").value_or(0);
    out.audioVolumePercent = a.real("audioVolumePercent").value_or(100);
    out.fitMode = a.string("fitMode").value_or("fit");
    // The background colour and image stay optional, so that "not given" remains distinct from any
    // chosen value.
    out.backgroundColor = a.integer("backgroundColor");
    out.backgroundImagePath = a.string("backgroundImagePath");
    out.showCursor = a.boolean("showCursor").value_or(true);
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
    // Stored before the view is tried: without a view the request must stay here for the factory,
    // and with one it is cleared again as soon as open() returns.
    PreviewSlots::pendingOpenRequest() = PendingOpenRequest{*sessionId, *path};
    if (view) {
        NativeLogger::info("Preview", "Opening preview immediately on existing host view", previewContext(*sessionId, *path));
        view->open(*path, *sessionId);
        // Left in place, the request would still count as pending: a view made later could open it
        // again, and previewSetZoomSegments would still find it for this session.
        PreviewSlots::pendingOpenRequest().reset();
    } else {
        NativeLogger::info("Preview", "Stored pending previewOpen request until host view is created",
                           previewContext(*sessionId, *path));
    }
    // Success says the request was accepted, not that the video is loaded; the answer is the same
    // when it was only stored.
    reply->success();
}

void previewClose(MethodContext& context, engine::ChannelReply reply) {
    auto sessionId = context.args.string("sessionId");
    if (!nonEmpty(sessionId)) return badArgs(reply, "missing sessionId");
    context.window.updatePreRecordingBarVisibility();
    context.window.screenRecorder().recordingClosed(*sessionId);
    // The pending slots are emptied without comparing session ids, so that no view made later
    // opens a preview requested before this close.
    PreviewSlots::pendingOpenRequest().reset();
    PreviewSlots::pendingPreviewParams().reset();
    PreviewSlots::pendingPreviewZoomSegments().reset();
    if (InlinePreviewView* view = viewMatching(sessionId)) {
        view->teardown("uiRequest");
    } else {
        // No view shows this session, so no teardown runs. The event is sent from here so that the
        // UI still learns of the close, for example when the open request was only pending.
        context.window.emitWorkflowEvent({{EncodableValue("type"), EncodableValue("previewClosed")},
                                          {EncodableValue("sessionId"), EncodableValue(*sessionId)},
                                          {EncodableValue("reason"), EncodableValue("uiRequest")}});
    }
    reply->success();
}

void previewPlay(MethodContext& context, engine::ChannelReply reply) {
    // A command for a session that is not on screen is ignored and still answered with success, so
    // a late call for session A does not start the video of session B. previewPause and
    // previewSeekTo follow the same rule.
    if (auto* view = viewMatching(context.args.string("sessionId"))) view->play();
    reply->success();
}

void previewPause(MethodContext& context, engine::ChannelReply reply) {
    if (auto* view = viewMatching(context.args.string("sessionId"))) view->pause();
    reply->success();
}

void previewSeekTo(MethodContext& context, engine::ChannelReply reply) {
    // Also runs for "previewPeekTo", which shares this handler. A missing position counts as 0,
    // the start.
    if (auto* view = viewMatching(context.args.string("sessionId"))) view->seek(context.args.integer("ms").value_or(0));
    reply->success();
}

void playerPlay(MethodContext&, engine::ChannelReply reply) {
    // The player methods match no session id, unlike previewPlay: they act on whichever view is
    // current, and do nothing when there is none.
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
    // Calls close() where previewClose calls teardown(), and needs no session id. This handler
    // does not clear the pending slots or tell the facade that the recording was closed.
    if (auto* view = PreviewSlots::currentPreviewView()) view->close("reset");
    reply->success();
}

// ---- processing, export and zoom -------------------------------------------------------------------

void processVideo(MethodContext& context, engine::ChannelReply reply) {
    const auto& a = context.args;
    // Only the path is required; the other settings have defaults or stay optional.
    if (!a.string("path")) return badArgs(reply, "Missing path/width/height");
    ProcessVideoArguments args;
    readEditArguments(a, args);
    // Kept optional: nullopt means the call brought no list of segments, an empty vector means it
    // brought a list without usable ones.
    args.zoomSegments = parseZoomSegmentsArgument(a, "zoomSegments");
    context.window.screenRecorder().processVideo(args, std::move(reply));
}

void exportVideo(MethodContext& context, engine::ChannelReply reply) {
    const auto& a = context.args;
    if (!a.string("path")) return badArgs(reply, "Missing path/width/height");
    ExportVideoArguments args;
    readEditArguments(a, args);
    // The loudness target is read whether or not normalising is on. A call with only a path asks
    // for mov, hevc and automatic bitrate, without normalising, and carries -16 dBFS along.
    args.targetLoudnessDbfs = a.real("targetLoudnessDbfs").value_or(-16);
    args.filename = a.string("filename");
    args.directoryOverride = a.string("directoryOverride");
    args.format = a.string("format").value_or("mov");
    args.codec = a.string("codec").value_or("hevc");
    args.bitrate = a.string("bitrate").value_or("auto");
    args.autoNormalizeOnExport = a.boolean("autoNormalizeOnExport").value_or(false);
    // Progress goes to the UI while the window lives; later reports are dropped.
    QPointer<MainWindow> window(&context.window);
    // Captures the QPointer by value and not `context`, because reports may come after this
    // function has returned. The QPointer becomes null when the window is destroyed, hence the
    // test in each of the three callbacks.
    auto progress = [window](double value) {
        if (window) window->sendExportProgress(value);
    };
    // A recording cut short, or an export that could not be synced to the disk, is told to the
    // UI just before the answer, which stays the path.
    ExportNotices notices;
    // Both numbers are doubles, so swapping them would compile unnoticed: the end comes first,
    // then the declared value.
    notices.cutShort = [window](double end, double declared) {
        if (window) window->sendExportCutShort(end, declared);
    };
    notices.notSynced = [window] {
        if (window) window->sendExportNotSynced();
    };
    // The reply moves to the facade, which answers the call, so nothing may be answered here
    // afterwards.
    context.window.screenRecorder().exportVideo(args, progress, std::move(reply), std::move(notices));
}

void cancelExport(MethodContext& context, engine::ChannelReply reply) {
    // Answers only the cancel call. The exportVideo call has its own reply, which was handed to
    // the facade.
    context.window.screenRecorder().cancelExport();
    reply->success();
}

void updateAudioPreview(MethodContext& context, engine::ChannelReply reply) {
    const auto& a = context.args;
    // Each value may come under two names and the short one wins: gain 3 with audioGainDb 6 gives
    // 3, audioGainDb 6 alone gives 6, neither gives 0.
    double gain = a.real("gain").value_or(a.real("audioGainDb").value_or(0));
    double volume = a.real("volume").value_or(a.real("audioVolumePercent").value_or(100));
    context.window.screenRecorder().previewSetAudioMix(a.string("sessionId"), gain, volume, std::move(reply));
}

void previewSetAudioMix(MethodContext& context, engine::ChannelReply reply) {
    const auto& a = context.args;
    // The same facade call as in updateAudioPreview, but only the long names are read here.
    context.window.screenRecorder().previewSetAudioMix(a.string("sessionId"), a.real("audioGainDb").value_or(0),
                                                       a.real("audioVolumePercent").value_or(100), std::move(reply));
}

void previewSetAudioGainDb(MethodContext& context, engine::ChannelReply reply) {
    // Goes straight to the current view, without the facade or a session id, and sets the volume
    // to 100. The gain is held between 0 and 24 dB: -6 becomes 0 and 30 becomes 24.
    if (auto* view = PreviewSlots::currentPreviewView())
        view->updateAudioMixOnly(std::clamp(context.args.real("audioGainDb").value_or(0), 0.0, 24.0), 100);
    reply->success();
}

void getZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    auto videoPath = context.args.string("videoPath");
    if (!videoPath) return badArgs(reply, "Missing videoPath");
    context.window.screenRecorder().getZoomSegments(*videoPath, std::move(reply));
}

void getManualZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    auto path = context.args.string("videoPath");
    if (!path) return badArgs(reply, "Missing videoPath");
    // Answered at once from the store, while getZoomSegments leaves its reply to the facade.
    reply->success(EncodableValue(ZoomManualStore::shared().load(*path)));
}

void saveManualZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    auto path = context.args.string("videoPath");
    auto segments = context.args.listOfMaps("segments");
    if (!path || !segments) return badArgs(reply, "Missing args");
    // The maps are saved as received, not as parsed start and end pairs, so other keys in them
    // reach the store too. The UI gets what save() returns.
    reply->success(EncodableValue(ZoomManualStore::shared().save(*path, *segments)));
}

void previewSetZoomSegments(MethodContext& context, engine::ChannelReply reply) {
    auto sessionId = context.args.string("sessionId");
    auto segments = parseZoomSegmentsArgument(context.args, "segments");
    if (!sessionId || !segments) return badArgs(reply, "Missing segments");
    if (auto* view = viewMatching(sessionId)) {
        // Segments reach the view that shows the session, or else wait beside the open request of
        // that same session. With a request pending for "s1", a call for "s2" stores nothing and
        // still succeeds.
        view->updateZoomSegmentsOnly(*segments);
    } else if (auto& pending = PreviewSlots::pendingOpenRequest(); pending && pending->sessionId == *sessionId) {
        PreviewSlots::pendingPreviewZoomSegments() = std::move(*segments);
    }
    reply->success();
}

}  // namespace pelorin::channels::handlers
