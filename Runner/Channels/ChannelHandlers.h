#pragma once
// The handlers of the method table, one function per method, grouped in files by family:
// recording control, capture target and devices, capture settings, camera overlay and cursor
// highlight, preview and player, processing/export/zoom, permissions and relaunch, workspace
// and pickers, pre-recording bar, strings and updates.
#include "Runner/Channels/MethodTable.h"

class QColor;

namespace pelorin::channels::handlers {

#define PELORIN_HANDLER(name) void name(MethodContext& context, engine::ChannelReply reply)

// Recording control.
PELORIN_HANDLER(startRecording);
PELORIN_HANDLER(stopRecording);
PELORIN_HANDLER(getCaptureDiagnostics);
PELORIN_HANDLER(getRecoveredRecordings);
// Capture target, devices and displays.
PELORIN_HANDLER(getDisplays);
PELORIN_HANDLER(getAppWindows);
PELORIN_HANDLER(setDisplay);
PELORIN_HANDLER(setAppWindowTarget);
PELORIN_HANDLER(setDisplayTargetMode);
PELORIN_HANDLER(getAudioSources);
PELORIN_HANDLER(setAudioSource);
PELORIN_HANDLER(getVideoSources);
PELORIN_HANDLER(setVideoSource);
PELORIN_HANDLER(pickAreaRecordingRegion);
PELORIN_HANDLER(revealAreaRecordingRegion);
PELORIN_HANDLER(clearAreaRecordingSelection);
// Capture settings.
PELORIN_HANDLER(setCaptureFrameRate);
PELORIN_HANDLER(setExcludeRecorderApp);
PELORIN_HANDLER(getExcludeRecorderApp);
PELORIN_HANDLER(setExcludeMicFromSystemAudio);
PELORIN_HANDLER(getExcludeMicFromSystemAudio);
PELORIN_HANDLER(setRecordingQuality);
PELORIN_HANDLER(setFileNameTemplate);
PELORIN_HANDLER(setRecordingIndicatorPinned);
// Camera overlay and cursor highlight.
PELORIN_HANDLER(setOverlayEnabled);
PELORIN_HANDLER(setOverlayLinkedToRecording);
PELORIN_HANDLER(showCameraOverlay);
PELORIN_HANDLER(hideCameraOverlay);
PELORIN_HANDLER(setCameraOverlayFrame);
PELORIN_HANDLER(setCameraOverlaySize);
PELORIN_HANDLER(setCameraOverlayShape);
PELORIN_HANDLER(setCameraOverlayShadow);
PELORIN_HANDLER(setCameraOverlayBorder);
PELORIN_HANDLER(setCameraOverlayBorderWidth);
PELORIN_HANDLER(setCameraOverlayBorderColor);
PELORIN_HANDLER(setCameraOverlayRoundness);
PELORIN_HANDLER(setCameraOverlayOpacity);
PELORIN_HANDLER(setOverlayMirror);
PELORIN_HANDLER(setCameraOverlayPosition);
PELORIN_HANDLER(setCameraOverlayCustomPosition);
PELORIN_HANDLER(setCameraOverlayHighlight);
PELORIN_HANDLER(setCameraOverlayHighlightStrength);
PELORIN_HANDLER(setChromaKeyEnabled);
PELORIN_HANDLER(setChromaKeyStrength);
PELORIN_HANDLER(setChromaKeyColor);
PELORIN_HANDLER(setCursorHighlightEnabled);
PELORIN_HANDLER(setCursorHighlightLinkedToRecording);
// Preview and player.
PELORIN_HANDLER(previewOpen);
PELORIN_HANDLER(previewClose);
PELORIN_HANDLER(previewPlay);
PELORIN_HANDLER(previewPause);
PELORIN_HANDLER(previewSeekTo);
PELORIN_HANDLER(playerPlay);
PELORIN_HANDLER(playerPause);
PELORIN_HANDLER(playerSeekTo);
PELORIN_HANDLER(inlinePreviewStop);
// Processing, export and zoom.
PELORIN_HANDLER(processVideo);
PELORIN_HANDLER(exportVideo);
PELORIN_HANDLER(cancelExport);
PELORIN_HANDLER(updateAudioPreview);
PELORIN_HANDLER(previewSetAudioMix);
PELORIN_HANDLER(previewSetAudioGainDb);
PELORIN_HANDLER(getZoomSegments);
PELORIN_HANDLER(getManualZoomSegments);
PELORIN_HANDLER(saveManualZoomSegments);
PELORIN_HANDLER(previewSetZoomSegments);
// Permissions and relaunch.
PELORIN_HANDLER(getPermissionStatus);
PELORIN_HANDLER(requestScreenRecordingPermission);
PELORIN_HANDLER(requestMicrophonePermission);
PELORIN_HANDLER(requestCameraPermission);
PELORIN_HANDLER(openAccessibilitySettings);
PELORIN_HANDLER(openSystemSettings);
PELORIN_HANDLER(openScreenRecordingSettings);
PELORIN_HANDLER(isAccessibilityTrusted);
PELORIN_HANDLER(relaunchApp);
// Workspace, save folder, log file and pickers.
PELORIN_HANDLER(getSaveFolder);
PELORIN_HANDLER(chooseSaveFolder);
PELORIN_HANDLER(resetSaveFolder);
PELORIN_HANDLER(openSaveFolder);
PELORIN_HANDLER(revealFile);
PELORIN_HANDLER(getTodayLogFilePath);
PELORIN_HANDLER(revealTodayLogFile);
PELORIN_HANDLER(revealLogsFolder);
PELORIN_HANDLER(logReceiverReady);
PELORIN_HANDLER(pickImage);
// Pre-recording bar, native strings and updates.
PELORIN_HANDLER(setPreRecordingBarState);
PELORIN_HANDLER(setPreRecordingBarEnabled);
PELORIN_HANDLER(showPreRecordingBar);
PELORIN_HANDLER(togglePreRecordingBar);
PELORIN_HANDLER(cacheLocalizedStrings);
PELORIN_HANDLER(checkForUpdates);

#undef PELORIN_HANDLER

// 0xAARRGGBB (bits above 31 ignored) as a colour.
QColor colorFromARGB(int64_t argb);

// Shared answers.
void badArgs(const engine::ChannelReply& reply, const char* message);

}  // namespace pelorin::channels::handlers
