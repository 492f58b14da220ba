#pragma once
// The bar popovers' lists: how display, window, microphone and camera entries become options,
// which leading row stands for no choice, and which row is marked, from the last state the UI
// pushed. Pure functions over the entry maps (the display list, the facade's window list and
// the capture device lists).
#include "Engine/EncodableValue.h"
#include "Runner/Overlays/PreRecordingBar/PickerOption.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// The selection fields of the bar's controller (the last state the UI pushed).
struct BarSelection {
    std::optional<int64_t> selectedDisplayId;
    std::optional<int64_t> selectedAppWindowId;
    std::optional<std::string> selectedAudioSourceId;
    std::optional<std::string> selectedCamId;
    int64_t targetMode = 0;
};

// The picture of a running application by process id; none when it cannot be found.
using ApplicationIconLookup = std::function<std::optional<QPixmap>(int64_t pid)>;

std::vector<PickerOption> displayOptions(const engine::EncodableList& displays, const BarSelection& s);
std::vector<PickerOption> windowOptions(const engine::EncodableList& windows, const BarSelection& s,
                                        const ApplicationIconLookup& iconFor);
std::vector<PickerOption> microphoneOptions(const engine::EncodableList& microphones, const BarSelection& s);
std::vector<PickerOption> cameraOptions(const engine::EncodableList& cameras, const BarSelection& s);

// "appName - title", or the app name alone when the title is empty or equal; "Unknown Window"
// when both are empty.
std::string windowLabel(const engine::EncodableMap& window);
// The application icon lookup over X (ApplicationIcons.h).
ApplicationIconLookup systemApplicationIcons();

}  // namespace pelorin
