#pragma once
// Every native preference key. The twenty keys of the first group have registered
// defaults (PreferencesStore registers them); the second group has none.
namespace pelorin::prefkeys {

// With registered defaults.
inline constexpr const char* kRecordingQuality = "pref.recordingQuality";                 // string, "fhd"
inline constexpr const char* kOverlayEnabled = "pref.overlayEnabled";                     // bool, false
inline constexpr const char* kOverlayLinked = "pref.overlayLinked";                       // bool, true
inline constexpr const char* kOverlaySize = "pref.overlaySize";                           // double, 220.0
inline constexpr const char* kCursorEnabled = "pref.cursorEnabled";                       // bool, false
inline constexpr const char* kCursorLinked = "pref.cursorLinked";                         // bool, true
inline constexpr const char* kDisplayTargetMode = "pref.displayTargetMode";               // integer, 0
inline constexpr const char* kFileNameTemplate = "pref.fileNameTemplate";                 // string, "{appname}-{date}-{time}"
inline constexpr const char* kIndicatorPinned = "pref.indicatorPinned";                   // bool, false
inline constexpr const char* kKeepOriginals = "pref.keepOriginals";                       // bool, true
inline constexpr const char* kExcludeRecorderApp = "pref.excludeRecorderApp";             // bool, false
inline constexpr const char* kExcludeMicFromSystemAudio = "pref.excludeMicFromSystemAudio";  // bool, true
inline constexpr const char* kOverlayShapeId = "pref.overlayShapeId";                     // integer, 5
inline constexpr const char* kOverlayShadow = "overlayShadow";                            // integer, 0
inline constexpr const char* kOverlayBorder = "overlayBorder";                            // integer, 0
inline constexpr const char* kOverlayPosition = "overlayPosition";                        // integer, 3
inline constexpr const char* kOverlayRoundness = "overlayRoundness";                      // double, 0.0
inline constexpr const char* kOverlayOpacity = "overlayOpacity";                          // double, 1.0
inline constexpr const char* kOverlayMirror = "overlayMirror";                            // bool, true
inline constexpr const char* kOverlayHighlight = "overlayHighlight";                      // bool, false

// Without registered defaults.
inline constexpr const char* kAudioDeviceId = "pref.audioDeviceId";            // string; "__none__" = no microphone
inline constexpr const char* kVideoDeviceId = "pref.videoDeviceId";            // string
inline constexpr const char* kSelectedDisplayID = "pref.selectedDisplayID";    // integer
inline constexpr const char* kSelectedAppWindowID = "pref.selectedAppWindowID";  // integer; removed when none
inline constexpr const char* kAreaDisplayId = "pref.areaDisplayId";            // integer
inline constexpr const char* kAreaRect = "pref.areaRect";                      // dictionary {x, y, width, height}
inline constexpr const char* kLegacyOverlayShape = "overlayShape";             // integer 0..4; read by the migration only
inline constexpr const char* kSaveFolderBookmark = "saveFolderBookmark";       // data
inline constexpr const char* kAxPromptedOnce = "axPromptedOnce";               // bool

// The value of kAudioDeviceId that means "no microphone".
inline constexpr const char* kNoAudioDevice = "__none__";

}  // namespace pelorin::prefkeys
