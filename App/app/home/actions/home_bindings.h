#pragma once
// Wires the home screen to the outside: the native-to-UI call slots of the bridge (indicator
// stop, tray toggle, bar actions, selections, export progress), an application-wide Escape
// handler for the countdown, and the listeners that keep the native pre-recording bar in step
// with the workflow, the countdown, the devices, the overlay, the target mode, the settings and
// the update flag.
//
// Threads and ownership: main thread. The bindings own their listener connections and the key
// filter; unbind() (also run by the destructor) removes them and empties the five slots.
#include "App/app/home/actions/home_scope.h"
#include "App/core/devices/display_target_mode.h"
#include "Engine/EncodableValue.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

struct HomeBindingCallbacks {
    std::function<void()> onToggleRecording;
    std::function<void(const std::string& path)> onRecordingFinalized;
    std::function<void(double)> onExportProgress;
    std::function<void(double end, double declared)> onExportInputCutShort;
    std::function<void()> onExportNotSynced;
    std::function<void(const std::string& type, const std::optional<engine::EncodableMap>& payload)> onNativeBarAction;
    std::function<void(const std::string& type, const engine::EncodableValue& id)> onNativeSelectionChanged;
    std::function<void()> onControllersChanged;
};

class HomeBindings : public QObject {
    Q_OBJECT
public:
    HomeBindings(HomeScope scope, HomeBindingCallbacks callbacks, QObject* parent = nullptr);
    ~HomeBindings() override;

    void bind();
    void unbind();
    bool bound() const { return bound_; }
    const std::optional<std::string>& attachedSessionId() const { return attachedSessionId_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleWorkflowChanged();
    void handleUiStateChanged();

    HomeScope scope_;
    HomeBindingCallbacks callbacks_;
    bool bound_ = false;
    std::optional<bool> lastIsRecording_;
    // The target mode last sent with the bar state: the UI state's other changes (notices) are
    // not the bar's concern.
    std::optional<DisplayTargetMode> lastTargetMode_;
    std::optional<std::string> attachedSessionId_;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace pelorin::app
