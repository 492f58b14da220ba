#pragma once
// PostProcessingSidebarContainer: binds the post-processing controller, the recording workflow
// and the editor defaults to the sidebar. The sidebar can be used only while the workflow is
// in previewReady, no recording runs, the player reports no error and neither a recomposition
// nor an export runs. The audio controls follow whether the open recording has sound.
// Threads and ownership: main thread; borrows the controllers (they outlive it).
#include "App/app/home/post_processing/sidebar/post_sidebar_model.h"

#include <QWidget>

namespace pelorin::app {

class PostProcessingController;
class PostProcessingSidebar;
class RecordingController;
class SettingsController;

class PostProcessingSidebarContainer : public QWidget {
    Q_OBJECT
public:
    PostProcessingSidebarContainer(SettingsController& settings, PostProcessingController& controller,
                                   RecordingController& recording, QWidget* parent = nullptr);

    void setRecording(bool isRecording);
    PostProcessingSidebar* sidebar() const { return sidebar_; }
    PostSidebarValues currentValues() const;

private:
    PostSidebarCallbacks callbacks();
    void refresh();

    SettingsController& settings_;
    PostProcessingController& controller_;
    RecordingController& recording_;
    bool isRecording_ = false;
    PostProcessingSidebar* sidebar_;
};

}  // namespace pelorin::app
