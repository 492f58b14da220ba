#pragma once
// One immutable value of the recording workflow: phase, session, paths, preview token and the
// last error. Changes are made by copy().
// Threads and ownership: plain value type.
#include "App/core/recording/workflow_phase.h"

#include <optional>
#include <string>

namespace pelorin::app {

// What a copy changes: absent values keep the field; a clear flag empties it and wins.
struct WorkflowStateChange {
    std::optional<WorkflowPhase> phase;
    std::optional<std::string> finalizedRecordingPath;
    std::optional<std::string> previewPath;
    std::optional<std::string> previewToken;
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    std::optional<std::string> keptAfterError;
    bool clearPreviewToken = false;
    bool clearErrorCode = false;
    bool clearErrorMessage = false;
};

struct RecordingWorkflowState {
    WorkflowPhase phase = WorkflowPhase::idle;
    std::optional<std::string> sessionId;
    std::optional<std::string> finalizedRecordingPath;
    std::optional<std::string> previewPath;
    std::optional<std::string> previewToken;
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    // The error of a recording that failed after recording: what was recorded was kept and is
    // the one in the preview. Stays with the session until dismissed.
    std::optional<std::string> keptAfterError;

    bool hasError() const {
        return (errorCode && !errorCode->empty()) || (errorMessage && !errorMessage->empty());
    }
    // The session id is always carried over.
    RecordingWorkflowState copy(const WorkflowStateChange& c) const;

    static RecordingWorkflowState idle(std::optional<std::string> errorCode = std::nullopt,
                                       std::optional<std::string> errorMessage = std::nullopt) {
        return {WorkflowPhase::idle, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(errorCode),
                std::move(errorMessage)};
    }
    static RecordingWorkflowState newSession(std::string sessionId) {
        RecordingWorkflowState s;
        s.phase = WorkflowPhase::startingRecording;
        s.sessionId = std::move(sessionId);
        return s;
    }

    bool operator==(const RecordingWorkflowState&) const = default;
};

inline RecordingWorkflowState RecordingWorkflowState::copy(const WorkflowStateChange& c) const {
    RecordingWorkflowState s = *this;
    if (c.phase) s.phase = *c.phase;
    if (c.finalizedRecordingPath) s.finalizedRecordingPath = c.finalizedRecordingPath;
    if (c.previewPath) s.previewPath = c.previewPath;
    if (c.clearPreviewToken) s.previewToken.reset();
    else if (c.previewToken) s.previewToken = c.previewToken;
    if (c.clearErrorCode) s.errorCode.reset();
    else if (c.errorCode) s.errorCode = c.errorCode;
    if (c.clearErrorMessage) s.errorMessage.reset();
    else if (c.errorMessage) s.errorMessage = c.errorMessage;
    if (c.keptAfterError) s.keptAfterError = c.keptAfterError;
    return s;
}

}  // namespace pelorin::app
