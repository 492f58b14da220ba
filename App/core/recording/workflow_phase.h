/*
 * Names the steps from starting a recording through its preview to export, turns a step into text
 * and tells which steps belong to the recording itself.
 */
#pragma once
// The recording workflow's phase, sent to the native side as its index.
#include <string>

namespace pelorin::app {

// The values are written out because native receives the number: renumbering a phase changes what
// the other side reads.
enum class WorkflowPhase {
    idle = 0,
    startingRecording = 1,
    recording = 2,
    stoppingRecording = 3,
    finalizingRecording = 4,
    openingPreview = 5,
    previewLoading = 6,
    previewReady = 7,
    closingPreview = 8,
    exporting = 9,
};

inline std::string workflowPhaseName(WorkflowPhase p) {
    switch (p) {
    case WorkflowPhase::idle: return "idle";
    case WorkflowPhase::startingRecording: return "startingRecording";
    case WorkflowPhase::recording: return "recording";
    case WorkflowPhase::stoppingRecording: return "stoppingRecording";
    case WorkflowPhase::finalizingRecording: return "finalizingRecording";
    case WorkflowPhase::openingPreview: return "openingPreview";
    case WorkflowPhase::previewLoading: return "previewLoading";
    case WorkflowPhase::previewReady: return "previewReady";
    case WorkflowPhase::closingPreview: return "closingPreview";
    case WorkflowPhase::exporting: return "exporting";
    }
    // Reached only by a value that matches no enumerator, such as one cast from 12; it reads as
    // idle.
    return "idle";
}

// Whether a recording counts as in progress in this phase.
inline bool isRecordingPhase(WorkflowPhase p) {
    // Phases 1 to 4: stopping and finalizing still count, preview and export don't.
    return p == WorkflowPhase::startingRecording || p == WorkflowPhase::recording ||
           p == WorkflowPhase::stoppingRecording || p == WorkflowPhase::finalizingRecording;
}

}  // namespace pelorin::app
