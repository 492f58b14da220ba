#pragma once
// The pre-recording bar: a small floating strip near the bottom of the screen from which the
// user picks what to record, the microphone, the camera and system audio, and starts a
// recording. The controller owns the panel and its view, opens the option popovers, applies a
// popover choice through the recording facade's operations (given as services), reports it to
// the UI ("nativeSelectionChanged"), and hands every other press to onAction. It never decides
// by itself whether the bar shows: the host calls setVisible.
//
// Threads and ownership: main thread only; made once by the main window and kept for the
// process. At most one popover is open; while it is, two outside-click monitors (this
// application's mouse presses, and every press on the screen through the global pointer
// monitor) close it when a press lands outside both the popover and the bar. Queued tasks and
// monitors hold the controller through a QPointer.
#include "Engine/EncodableValue.h"
#include "Engine/MethodChannel.h"
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Overlays/PreRecordingBar/BarOptionLists.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

namespace foundation { class UserDefaults; }
namespace gfx { class GlobalPointerMonitor; }
class PreRecordingBarView;

// What the bar needs of the rest of the native side; the host fills the facade's operations.
struct PreRecordingBarServices {
    std::function<void(int mode)> setDisplayTargetMode;
    std::function<void(std::optional<uint32_t> displayID)> setDisplay;
    std::function<void(std::optional<uint32_t> windowID)> setAppWindowTarget;
    // An error when the facade refuses the microphone (no such device).
    std::function<Status(std::optional<std::string> id)> selectAudioDevice;
    std::function<void(std::optional<std::string> id)> setVideoSource;
    // The entry lists of the popovers (display maps, window maps, {"id", "name"} devices).
    std::function<engine::EncodableList()> displays;
    std::function<engine::EncodableList()> appWindows;
    std::function<engine::EncodableList()> microphones;
    std::function<engine::EncodableList()> cameras;
    ApplicationIconLookup applicationIcon;

    // The four lists and the icons read from the system (display service, sound server,
    // cameras, X); the facade's operations are left empty.
    static PreRecordingBarServices systemLists();
};

class PreRecordingBarPanel : public QWidget {
public:
    PreRecordingBarPanel();
    PreRecordingBarView* view() const { return view_; }
    std::function<void()> onMoved;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    PreRecordingBarView* view_;
};

class PreRecordingBarController : public QObject {
public:
    static constexpr const char* kFrameAutosaveName = "PelorinPreRecordingBarFrame";

    // `defaults` holds the saved frame (the standard user defaults when none is given).
    PreRecordingBarController(PreRecordingBarServices services, std::weak_ptr<engine::MethodChannel> channel,
                              foundation::UserDefaults* defaults = nullptr);
    ~PreRecordingBarController() override;

    std::function<void(const std::string& action, const std::optional<engine::EncodableMap>& payload)> onAction;

    void setVisible(bool visible);
    void applyState(const engine::EncodableMap& state);
    void handleBarAction(const std::string& action, const std::optional<engine::EncodableMap>& payload);

    // --- State, for the host and tests ---
    PreRecordingBarPanel* panel() const { return panel_.get(); }
    PreRecordingBarView* barView() const;
    OptionPickerPopover* currentPopover() const { return currentPopover_; }
    bool hasOutsideClickMonitors() const { return outsideClickLocal_ != nullptr; }
    const BarSelection& selection() const { return selection_; }
    gfx::Rect panelFrame() const;
    // Where the system keeps the panel frame in the user defaults.
    static std::string frameDefaultsKey();

    // Closes an open popover (performClose).
    void closePopover();

private:
    class OutsideClickFilter;
    using ChoiceHandler = void (PreRecordingBarController::*)(const std::string& id);
    using RefreshHandler = std::vector<PickerOption> (PreRecordingBarController::*)();

    void showDisplayPopover();
    void showWindowPopover();
    void showMicPopover();
    void showCameraPopover();
    void showPicker(const std::string& title, std::vector<PickerOption> options, QWidget* anchor, ChoiceHandler choice,
                    RefreshHandler refresh);
    void wirePicker(OptionPickerPopover* picker, ChoiceHandler choice, RefreshHandler refresh);
    void placePopover(OptionPickerPopover* picker, QWidget* anchor);
    void popoverWillClose(OptionPickerPopover* picker);
    void installOutsideClickMonitors();
    void removeOutsideClickMonitors();
    void closePopoverOnOutsideClick();

    std::vector<PickerOption> refreshDisplayOptions();
    std::vector<PickerOption> refreshWindowOptions();
    std::vector<PickerOption> refreshMicrophoneOptions();
    std::vector<PickerOption> refreshCameraOptions();

    void applyDisplaySelection(const std::string& id);
    void applyWindowSelection(const std::string& id);
    void applyMicrophoneSelection(const std::string& id);
    void applyCameraSelection(const std::string& id);
    void notifySelectionChanged(const std::string& type, const engine::EncodableValue& value);

    void restoreFrame();
    void saveFrame();
    void positionPanel();

    PreRecordingBarServices services_;
    std::weak_ptr<engine::MethodChannel> channel_;
    foundation::UserDefaults* defaults_;
    std::unique_ptr<PreRecordingBarPanel> panel_;
    BarSelection selection_;
    QPointer<OptionPickerPopover> currentPopover_;
    std::unique_ptr<OutsideClickFilter> outsideClickLocal_;
    std::unique_ptr<gfx::GlobalPointerMonitor> outsideClickGlobal_;
    bool autosaving_ = false;
};

}  // namespace pelorin
