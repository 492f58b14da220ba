# Sources kept out of the unity batches (PELORIN_UNITY_BUILD). Each one defines a file-local
# name (an anonymous-namespace constant, helper or test fixture) that another source of the same
# target defines too, so the two cannot share a batch. Sources that include the X11 headers,
# directly or through a test header, are kept out as well: X11's macros (Status, None, Bool)
# break the sources after them in a batch. Paths are relative to the repository root.
set(pelorin_unity_excluded
  App/app/home/overlay/overlay_controller.cpp
  App/app/home/post_processing/post_processing_controller.cpp
  App/app/home/post_processing/post_processing_export.cpp
  App/app/home/recording/recording_controller.cpp
  App/app/home/recording_options/recording_options_sidebar.cpp
  App/app/home/shell/hero_panel.cpp
  App/app/home/timeline/timeline_toolbar_pieces.cpp
  App/app/home/timeline/video_timeline.cpp
  App/app/home/timeline/zoom_track_painter.cpp
  App/app/permissions/widgets/onboarding_step_rail.cpp
  App/app/settings/sections/permissions_settings_section.cpp
  App/app/settings/sections/workspace_settings_section.cpp
  App/app/settings/widgets/screen_icons.cpp
  App/core/bridges/native_bridge.cpp
  App/core/bridges/native_strings_bridge.cpp
  App/core/devices/device_controller.cpp
  App/core/export/flow/export_flow_rules.cpp
  App/core/models/device_models.cpp
  App/core/post_processing/models/post_processing_types.cpp
  App/core/preview/player_controller.cpp
  App/core/recording/settings/recording_settings_controller.cpp
  App/core/zoom/zoom_editor_controller.cpp
  App/l10n/app_localizations.cpp
  App/l10n/text_table_editing.cpp
  App/l10n/text_table_export.cpp
  App/l10n/text_table_frame.cpp
  App/l10n/text_table_home.cpp
  App/l10n/text_table_home_options.cpp
  App/l10n/text_table_permissions_settings.cpp
  App/ui/platform/widgets/app_inline_notice.cpp
  App/ui/platform/widgets/app_segmented.cpp
  Runner/Capture/Backends/CapturePipeline.cpp
  Runner/Capture/Backends/ScreenCaptureContent.cpp
  Runner/Capture/Cursor/CursorJournalToSidecar.cpp
  Runner/Capture/Cursor/CursorRecorder.cpp
  Runner/Capture/Export/AudioGainTap.cpp
  Runner/Capture/MicrophoneLevelMonitor.cpp
  Runner/Capture/PromotionRecord.cpp
  Runner/Capture/RecordingFileSession.cpp
  Runner/Capture/RecordingPromotion.cpp
  Runner/Capture/ScreenRecorderFacade.cpp
  Runner/Capture/ScreenRecorderFacadeExport.cpp
  Runner/Capture/ScreenRecorderFacadeSettings.cpp
  Runner/Capture/Zoom/ZoomManualStore.cpp
  Runner/Channels/RecordingMethods.cpp
  Runner/Overlays/Camera/CameraOverlay.cpp
  Runner/Overlays/PreRecordingBar/PreRecordingBarController.cpp
  Runner/Overlays/PreRecordingBar/PreRecordingBarView.cpp
  Runner/Platform/DisplayService.cpp
  Runner/Preview/InlinePreviewView.cpp
  Runner/Preview/InlinePreviewViewComposition.cpp
  Runner/Preview/InlinePreviewViewCursor.cpp
  Runner/Preview/InlinePreviewViewFactory.cpp
  Runner/Services/RecordingStore.cpp
  tests/App/app/infrastructure/observability/PelorinTelemetryTests.cpp
  tests/App/app/permissions/screens/OnboardingEndToEndTests.cpp
  tests/App/app/settings/SettingsControllerTests.cpp
  tests/App/app/shell/PlatformAppTests.cpp
  tests/Engine/StandardCodecTests.cpp
  tests/Frameworks/Capture/VideoCaptureTests.cpp
  tests/Runner/Capture/Backends/CompositingCaptureBackendTests.cpp
  tests/Runner/Capture/ScreenRecorderFacadeExportTests.cpp
  tests/Runner/Overlays/Indicator/RecordingIndicatorTests.cpp
  tests/Runner/Permissions/PermissionFunctionsTests.cpp
  tests/Runner/Platform/DisplayServiceTests.cpp
)

file(GLOB_RECURSE pelorin_unity_candidates ${PROJECT_SOURCE_DIR}/Frameworks/*.cpp
  ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.cpp)
foreach(src IN LISTS pelorin_unity_candidates)
  file(STRINGS ${src} x11 REGEX "#include (<X11/|\"support/XSessionTest.h\"|\".*VideoTestSupport.h\")" LIMIT_COUNT 1)
  if(x11)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    list(APPEND pelorin_unity_excluded ${rel})
  endif()
endforeach()

# A source property is read in the folder whose CMakeLists.txt made the target.
foreach(rel IN LISTS pelorin_unity_excluded)
  string(REGEX MATCH "^[^/]+" top ${rel})
  if(EXISTS ${PROJECT_SOURCE_DIR}/${rel})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${rel} DIRECTORY ${PROJECT_SOURCE_DIR}/${top}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
