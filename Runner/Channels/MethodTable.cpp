/*
 * Binds the method names the UI may call to plain function pointers in one constant array, and
 * offers two ways to read it: the whole array as a span, or one row found by its name. Nothing
 * here runs a handler or touches a reply, so a caller that finds a row must call its handler
 * itself. The array has static storage and does not change, so the spans and row pointers given
 * out stay valid for the whole process and can be kept.
 */
#include "Runner/Channels/MethodTable.h"

#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Logging/NativeLogger.h"

namespace pelorin::channels {

namespace {

// A new method needs one row here and a handler with the MethodHandler signature. Names must stay
// unique: the lookup stops at the first match, so a second row with the same name would show up in
// methodTable() but not be reached by findMethod(). The order of the rows has no other effect. An
// alias is a row of its own with the same function pointer, so the row found for "previewPeekTo"
// still carries that name, while its handler cannot tell from the pointer which name was used.
// Being constexpr, the array also needs kReceiverReadyMethod to be a compile-time constant.
constexpr MethodRow kMethods[] = {
    {"startRecording", &handlers::startRecording},
    {"stopRecording", &handlers::stopRecording},
    {"getCaptureDiagnostics", &handlers::getCaptureDiagnostics},
    {"getRecoveredRecordings", &handlers::getRecoveredRecordings},
    {"getDisplays", &handlers::getDisplays},
    {"getAppWindows", &handlers::getAppWindows},
    {"setDisplay", &handlers::setDisplay},
    {"setAppWindowTarget", &handlers::setAppWindowTarget},
    {"setDisplayTargetMode", &handlers::setDisplayTargetMode},
    {"getAudioSources", &handlers::getAudioSources},
    {"setAudioSource", &handlers::setAudioSource},
    {"getVideoSources", &handlers::getVideoSources},
    {"setVideoSource", &handlers::setVideoSource},
    {"pickAreaRecordingRegion", &handlers::pickAreaRecordingRegion},
    {"revealAreaRecordingRegion", &handlers::revealAreaRecordingRegion},
    {"clearAreaRecordingSelection", &handlers::clearAreaRecordingSelection},
    {"setCaptureFrameRate", &handlers::setCaptureFrameRate},
    {"setExcludeRecorderApp", &handlers::setExcludeRecorderApp},
    {"getExcludeRecorderApp", &handlers::getExcludeRecorderApp},
    {"setExcludeMicFromSystemAudio", &handlers::setExcludeMicFromSystemAudio},
    {"getExcludeMicFromSystemAudio", &handlers::getExcludeMicFromSystemAudio},
    {"setRecordingQuality", &handlers::setRecordingQuality},
    {"setFileNameTemplate", &handlers::setFileNameTemplate},
    {"setRecordingIndicatorPinned", &handlers::setRecordingIndicatorPinned},
    {"setOverlayEnabled", &handlers::setOverlayEnabled},
    {"setOverlayLinkedToRecording", &handlers::setOverlayLinkedToRecording},
    {"showCameraOverlay", &handlers::showCameraOverlay},
    {"hideCameraOverlay", &handlers::hideCameraOverlay},
    {"setCameraOverlayFrame", &handlers::setCameraOverlayFrame},
    {"setCameraOverlaySize", &handlers::setCameraOverlaySize},
    {"setCameraOverlayShape", &handlers::setCameraOverlayShape},
    {"setCameraOverlayShadow", &handlers::setCameraOverlayShadow},
    {"setCameraOverlayBorder", &handlers::setCameraOverlayBorder},
    {"setCameraOverlayBorderWidth", &handlers::setCameraOverlayBorderWidth},
    {"setCameraOverlayBorderColor", &handlers::setCameraOverlayBorderColor},
    {"setCameraOverlayRoundness", &handlers::setCameraOverlayRoundness},
    {"setCameraOverlayOpacity", &handlers::setCameraOverlayOpacity},
    {"setOverlayMirror", &handlers::setOverlayMirror},
    {"setCameraOverlayPosition", &handlers::setCameraOverlayPosition},
    {"setCameraOverlayCustomPosition", &handlers::setCameraOverlayCustomPosition},
    {"setCameraOverlayHighlight", &handlers::setCameraOverlayHighlight},
    {"setCameraOverlayHighlightStrength", &handlers::setCameraOverlayHighlightStrength},
    {"setChromaKeyEnabled", &handlers::setChromaKeyEnabled},
    {"setChromaKeyStrength", &handlers::setChromaKeyStrength},
    {"setChromaKeyColor", &handlers::setChromaKeyColor},
    {"setCursorHighlightEnabled", &handlers::setCursorHighlightEnabled},
    {"setCursorHighlightLinkedToRecording", &handlers::setCursorHighlightLinkedToRecording},
    {"previewOpen", &handlers::previewOpen},
    {"previewClose", &handlers::previewClose},
    {"previewPlay", &handlers::previewPlay},
    {"previewPause", &handlers::previewPause},
    {"previewSeekTo", &handlers::previewSeekTo},
    {"previewPeekTo", &handlers::previewSeekTo},
    {"playerPlay", &handlers::playerPlay},
    {"playerPause", &handlers::playerPause},
    {"playerSeekTo", &handlers::playerSeekTo},
    {"inlinePreviewStop", &handlers::inlinePreviewStop},
    {"processVideo", &handlers::processVideo},
    {"exportVideo", &handlers::exportVideo},
    {"cancelExport", &handlers::cancelExport},
    {"updateAudioPreview", &handlers::updateAudioPreview},
    {"previewSetAudioMix", &handlers::previewSetAudioMix},
    {"previewSetAudioGainDb", &handlers::previewSetAudioGainDb},
    {"getZoomSegments", &handlers::getZoomSegments},
    {"getManualZoomSegments", &handlers::getManualZoomSegments},
    {"saveManualZoomSegments", &handlers::saveManualZoomSegments},
    {"previewSetZoomSegments", &handlers::previewSetZoomSegments},
    {"getPermissionStatus", &handlers::getPermissionStatus},
    {"requestScreenRecordingPermission", &handlers::requestScreenRecordingPermission},
    {"requestMicrophonePermission", &handlers::requestMicrophonePermission},
    {"requestCameraPermission", &handlers::requestCameraPermission},
    {"openAccessibilitySettings", &handlers::openAccessibilitySettings},
    {"openSystemSettings", &handlers::openSystemSettings},
    {"openScreenRecordingSettings", &handlers::openScreenRecordingSettings},
    {"isAccessibilityTrusted", &handlers::isAccessibilityTrusted},
    {"relaunchApp", &handlers::relaunchApp},
    {"getSaveFolder", &handlers::getSaveFolder},
    {"chooseSaveFolder", &handlers::chooseSaveFolder},
    {"resetSaveFolder", &handlers::resetSaveFolder},
    {"openSaveFolder", &handlers::openSaveFolder},
    {"revealFile", &handlers::revealFile},
    {"getTodayLogFilePath", &handlers::getTodayLogFilePath},
    {"revealTodayLogFile", &handlers::revealTodayLogFile},
    {"revealLogsFolder", &handlers::revealLogsFolder},
    {NativeLogger::kReceiverReadyMethod, &handlers::logReceiverReady},
    {"pickImage", &handlers::pickImage},
    {"setPreRecordingBarState", &handlers::setPreRecordingBarState},
    {"setPreRecordingBarEnabled", &handlers::setPreRecordingBarEnabled},
    {"setPreRecordingBarVisible", &handlers::setPreRecordingBarEnabled},
    {"showPreRecordingBar", &handlers::showPreRecordingBar},
    {"togglePreRecordingBar", &handlers::togglePreRecordingBar},
    {"cacheLocalizedStrings", &handlers::cacheLocalizedStrings},
    {"checkForUpdates", &handlers::checkForUpdates},
};

}  // namespace

// The span refers to the array itself and copies nothing. Its length comes from the array type, so
// an added row is counted without a change here.
std::span<const MethodRow> methodTable() { return kMethods; }

// The pointer leads into kMethods: the caller does not own it and must test it for null before
// using the handler.
const MethodRow* findMethod(std::string_view name) {
    // A linear scan from the first row. The row is taken by reference because its address is
    // returned; the address of a loop copy would dangle. The comparison covers the length and the
    // characters, so a lookup of "previewPeekTo" passes the "previewSeekTo" row and stops at the
    // next one.
    for (const auto& row : kMethods)
        if (row.name == name) return &row;
    // A name without a row is an ordinary result, not an error here: "setdisplay" ends up at this
    // line because only "setDisplay" is listed.
    return nullptr;
}

}  // namespace pelorin::channels
