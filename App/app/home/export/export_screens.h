#pragma once
// Puts the export screens and the post-processing sidebar into the home screen: the actions'
// export hooks (run, state, progress, foreground), the question before an unexported
// recording is closed, and the shell's sidebar and progress dock.
// Threads and ownership: main thread; the hooks and parts borrow the controllers, which the
// root tree keeps for the process.

namespace pelorin::app {

struct HomeActionHooks;
struct HomeShellParts;
class PostProcessingController;
class RecordingController;
class SettingsController;

void installExportScreens(HomeActionHooks& hooks, HomeShellParts& parts, PostProcessingController& postProcessing,
                          SettingsController& settings, RecordingController& recording);

}  // namespace pelorin::app
