#pragma once
// PlayerController: the UI's model of the native preview player of the open recording. Holds
// position, duration, playing and peeking flags, the player's last error, passes warnings on,
// follows the recording workflow and owns the open recording's ZoomEditorController.
//
// Threads and ownership: UI thread only; one per process. Commands go out and player events
// come in through NativeBridge. The zoom editor is owned here and disposed when removed.
// Warnings are delivered queued, in order, to any number of listeners.
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/recording/workflow_phase.h"
#include "App/core/zoom/zoom_editor_controller.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

// What the player reads of the recording workflow's state.
struct PreviewWorkflowState {
    WorkflowPhase phase = WorkflowPhase::idle;
    std::optional<std::string> sessionId;
    std::optional<std::string> previewPath;
    std::optional<std::string> finalizedRecordingPath;

    std::optional<std::string> path() const { return previewPath ? previewPath : finalizedRecordingPath; }
    bool showsPreviewShell() const {
        return phase == WorkflowPhase::openingPreview || phase == WorkflowPhase::previewLoading ||
               phase == WorkflowPhase::previewReady || phase == WorkflowPhase::closingPreview ||
               phase == WorkflowPhase::exporting;
    }
};

class PlayerController : public ChangeNotifier {
    Q_OBJECT
public:
    using WorkflowReader = std::function<PreviewWorkflowState()>;

    explicit PlayerController(NativeBridge& bridge, QObject* parent = nullptr);
    ~PlayerController() override;

    // Follows `workflow`: `read` gives its state, its changed() signal triggers a resync.
    // Binding the same workflow again does nothing.
    void bindWorkflow(ChangeNotifier* workflow, WorkflowReader read);

    Task<BridgeStatus> play();
    Task<BridgeStatus> pause();
    Task<BridgeStatus> seekTo(int64_t ms);
    Task<BridgeStatus> previewPeekTo(int64_t ms);
    Task<BridgeStatus> previewPeekEnd();
    void clearError();
    void dispose() override;

    int64_t positionMs() const { return positionMs_; }
    int64_t durationMs() const { return durationMs_; }
    bool hasDuration() const { return hasDuration_; }
    bool isPlaying() const { return isPlaying_; }
    bool isPeeking() const { return isPeeking_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& errorCode() const { return errorCode_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }
    const std::optional<std::string>& previewPath() const { return previewPath_; }
    ZoomEditorController* zoomEditor() const { return zoomEditor_.get(); }
    const std::vector<ZoomSegment>& zoomSegments() const { return zoomSegments_; }
    std::optional<std::vector<ZoomSegment>> previewCompositionZoomSegments() const;

signals:
    // `code` is empty when the warning came without one.
    void warningMessage(const QString& message, const QString& code);
    void warningCode(const QString& code);

private:
    void handlePlayerEvent(const ChannelEvent& event);
    bool isStaleEvent(const ChannelEvent& event) const;
    void handleTick(const ChannelEvent& event);
    void handleState(const ChannelEvent& event);
    void handleError(const ChannelEvent& event);
    void handleWarning(const ChannelEvent& event);
    void syncWithWorkflow();
    void clearPlaybackState();
    void attachZoomEditor(std::string sessionId, std::string path);
    void detachZoomEditor();
    engine::EncodableValue sessionArgs(std::optional<int64_t> ms = std::nullopt) const;

    NativeBridge& bridge_;
    QMetaObject::Connection playerSubscription_;
    QPointer<ChangeNotifier> workflow_;
    WorkflowReader readWorkflow_;
    QMetaObject::Connection workflowListener_;
    int64_t positionMs_ = 0;
    int64_t durationMs_ = 0;
    bool hasDuration_ = false;
    bool isPlaying_ = false;
    bool isPeeking_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> errorCode_;
    std::optional<std::string> sessionId_;
    std::optional<std::string> previewPath_;
    std::unique_ptr<ZoomEditorController> zoomEditor_;
    QMetaObject::Connection editorListener_;
    std::vector<ZoomSegment> zoomSegments_;
};

}  // namespace pelorin::app
