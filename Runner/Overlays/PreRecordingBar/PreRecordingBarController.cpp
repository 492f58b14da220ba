/*
 * Turns presses on the bar into option popovers, and popover choices into service calls followed
 * by a "nativeSelectionChanged" message. A source press builds its list at once from the services
 * and selection_, then queues the opening on the main queue; a pick runs the choice handler and
 * then closes the popover. selection_ is written by applyState alone, so a pick becomes the marked
 * option once the host sends state back. The outside-click monitors go in when a popover opens and
 * come out through its onClose. The panel's place is read from the user defaults at construction
 * and written back on later moves.
 */
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"

#include "Frameworks/Capture/AudioDevices.h"
#include "Frameworks/Capture/CameraSystem.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Frameworks/Graphics/GlobalPointerMonitor.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/OverlayLogText.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "Runner/Overlays/OverlayWindow.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarView.h"
#include "Runner/Platform/DisplayService.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace pelorin {

namespace {

constexpr const char* kCategory = "PreRecordingBar";
constexpr double kBarHeight = 64;

void logDebug(const std::string& m) { NativeLogger::debug(kCategory, m); }

// The whole text must be one integer: "42" gives 42, while "42a" stops before the end and gives
// nothing. Empty text, a leading space or plus sign, and a number too large for 64 bits give
// nothing too.
std::optional<int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// The result points into the map, so it must not outlive it. Null means the key is absent; a key
// that holds a null value still returns a pointer.
const engine::EncodableValue* stateValue(const engine::EncodableMap& m, const char* key) {
    for (const auto& [k, v] : m)
        if (auto s = k.asString(); s && *s == key) return &v;
    return nullptr;
}

// For log lines only: a value that is neither null, a string nor an integer shows as "?".
std::string valueText(const engine::EncodableValue& v) {
    if (v.isNull()) return "nil";
    if (auto s = v.asString()) return *s;
    if (auto i = v.asInt()) return std::to_string(*i);
    return "?";
}

}  // namespace

// --- Services --------------------------------------------------------------------------------

PreRecordingBarServices PreRecordingBarServices::systemLists() {
    PreRecordingBarServices s;
    capture::AudioDevices::shared()->warmUp();  // connected before the first popover asks
    // The list functions read the system when called, not here, so each popover opening or refresh
    // gets the entries of that moment.
    s.displays = [] { return DisplayService().screenDescriptions(); };
    s.appWindows = [] {
        DisplayService ds;
        engine::EncodableList out;
        // A window for which the service gives no description is left out of the list.
        for (const auto& w : ds.onScreenWindows())
            if (auto m = ds.windowDescription(w)) out.emplace_back(std::move(*m));
        return out;
    };
    s.microphones = [] {
        engine::EncodableList out;
        for (const auto& m : capture::AudioDevices::shared()->microphones(std::chrono::milliseconds(500)))
            out.emplace_back(engine::EncodableMap{{"id", m.uniqueID}, {"name", m.localizedName}});
        return out;
    };
    s.cameras = [] {
        engine::EncodableList out;
        for (const auto& c : capture::defaultCameraSystem()->devices())
            out.emplace_back(engine::EncodableMap{{"id", c.uniqueID}, {"name", c.localizedName}});
        return out;
    };
    s.applicationIcon = systemApplicationIcons();
    return s;
}

// --- Panel -----------------------------------------------------------------------------------

PreRecordingBarPanel::PreRecordingBarPanel() : view_(new PreRecordingBarView(this)) {
    setObjectName(QStringLiteral("pre_recording_bar"));
    setWindowTitle(QStringLiteral("Pelorin"));
    prepareOverlayWindow(this, OverlayWindowStyle{OverlayLevel::floating, false, false});
}

// The view is in no layout of the panel, so it is stretched by hand to fill it.
void PreRecordingBarPanel::resizeEvent(QResizeEvent* e) {
    view_->setGeometry(0, 0, e->size().width(), e->size().height());
}

// Runs for moves made by the program as well as for drags, so a resize about the centre in
// applyState that shifts the left edge is saved too.
void PreRecordingBarPanel::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (onMoved) onMoved();
}

// --- Outside clicks --------------------------------------------------------------------------

class PreRecordingBarController::OutsideClickFilter : public QObject {
public:
    explicit OutsideClickFilter(std::function<void()> onPress) : onPress_(std::move(onPress)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        // An application-wide filter sees an ignored press again for each parent it is passed up
        // to; counting only the delivery to a top-level widget avoids reacting to these repeats.
        if (e->type() == QEvent::MouseButtonPress && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            onPress_();
        return false;  // the press still reaches its target
    }

private:
    std::function<void()> onPress_;
};

// --- Controller ------------------------------------------------------------------------------

PreRecordingBarController::PreRecordingBarController(PreRecordingBarServices services,
                                                     std::weak_ptr<engine::MethodChannel> channel,
                                                     foundation::UserDefaults* defaults)
    : services_(std::move(services)),
      channel_(std::move(channel)),
      defaults_(defaults ? defaults : &foundation::UserDefaults::standard()) {
    panel_ = std::make_unique<PreRecordingBarPanel>();
    // The row's own width from the start, so that the first placement centres it.
    panel_->resize(panel_->view()->fittingWidth(), int(kBarHeight));
    QPointer<PreRecordingBarController> self(this);
    panel_->view()->onAction = [self](const std::string& action, const std::optional<engine::EncodableMap>& payload) {
        if (self) self->handleBarAction(action, payload);
    };
    logDebug("init");
    // The first placement runs before onMoved is set, and saveFrame refuses to write until
    // restoreFrame has finished.
    restoreFrame();
    panel_->onMoved = [self] {
        if (self) self->saveFrame();
    };
}

PreRecordingBarController::~PreRecordingBarController() {
    removeOutsideClickMonitors();
    if (currentPopover_) {
        // A QPointer to this controller is cleared only in QObject's destructor, so the guarded
        // callbacks would still run at this point. Clearing onClose keeps the deletion from
        // calling popoverWillClose on a controller that is being torn down; onMoved is cleared
        // below for the same reason.
        currentPopover_->onClose = nullptr;
        delete currentPopover_.data();
    }
    panel_->onMoved = nullptr;
    WindowStacker::shared().untrack(panel_.get());
}

PreRecordingBarView* PreRecordingBarController::barView() const { return panel_->view(); }

gfx::Rect PreRecordingBarController::panelFrame() const { return OverlayScreens::fromQt(panel_->geometry()); }

std::string PreRecordingBarController::frameDefaultsKey() {
    return std::string("NSWindow Frame ") + kFrameAutosaveName;
}

// Showing a bar that is already visible changes nothing. Hiding closes the popover first, because
// it is a separate window and would otherwise stay on screen without its anchor.
void PreRecordingBarController::setVisible(bool visible) {
    if (visible) {
        if (panel_->isVisible()) return;
        orderFront(panel_.get());
        return;
    }
    closePopover();
    orderOut(panel_.get());
}

// --- The saved frame -------------------------------------------------------------------------

void PreRecordingBarController::restoreFrame() {
    std::optional<gfx::Rect> saved;
    if (auto text = defaults_->stringForKey(frameDefaultsKey())) {
        std::istringstream in(*text);
        gfx::Rect r;
        // saveFrame writes eight numbers, of which the first four are read back: "100 32 600 64 0
        // 0 1920 1080" gives x 100, y 32, width 600, height 64. Fewer than four numbers, or a size
        // that is not positive, counts as no saved frame.
        if (in >> r.x >> r.y >> r.width >> r.height && r.width > 0 && r.height > 0) saved = r;
    }
    // A frame that lies on no visible screen (its monitor is gone) is placed again as on the
    // first run.
    bool visibleSomewhere = false;
    // Any overlap with one screen's visible frame is enough, so a bar that was left partly off the
    // edge comes back where it was.
    if (saved)
        for (const auto& s : OverlayScreens::list())
            if (s.visibleFrame.intersects(*saved)) visibleSomewhere = true;
    if (saved && visibleSomewhere) {
        panel_->setGeometry(OverlayScreens::toQt(*saved));
    } else {
        positionPanel();
    }
    // From here on moves are written to the defaults; until this line saveFrame returns at once.
    autosaving_ = true;
}

void PreRecordingBarController::saveFrame() {
    if (!autosaving_) return;
    gfx::Rect f = panelFrame();
    // If the frame lies on no known screen, a default rect is written in its place, so the text
    // keeps its eight fields.
    gfx::Rect screen = OverlayScreens::forFrame(f) ? OverlayScreens::forFrame(f)->frame : gfx::Rect{};
    char buf[256];
    std::snprintf(buf, sizeof buf, "%g %g %g %g %g %g %g %g", f.x, f.y, f.width, f.height, screen.x, screen.y,
                  screen.width, screen.height);
    defaults_->set(frameDefaultsKey(), std::string(buf));
}

// Centres the bar on the main screen: with a visible frame 1920 wide starting at 0 and a row 600
// wide, x is (1920 - 600) / 2 = 660. The rect is in OverlayScreens coordinates and goes through
// toQt before the move. Without a main screen the panel stays where it is.
void PreRecordingBarController::positionPanel() {
    auto m = OverlayScreens::main();
    if (!m) return;
    const gfx::Rect& v = m->visibleFrame;
    gfx::Rect f = panelFrame();
    double x = v.minX() + (v.width - panel_->view()->fittingWidth()) / 2;
    double y = v.minY() + 32;
    panel_->move(OverlayScreens::toQt(gfx::Rect{x, y, f.width, f.height}).topLeft());
}

// --- State -----------------------------------------------------------------------------------

void PreRecordingBarController::applyState(const engine::EncodableMap& state) {
    // The view must take the state first: it shows or hides the update button, and fittingWidth
    // below depends on that.
    panel_->view()->apply(state);
    auto intOf = [&](const char* key) -> std::optional<int64_t> {
        auto v = stateValue(state, key);
        return v ? v->asInt() : std::nullopt;
    };
    auto stringOf = [&](const char* key) -> std::optional<std::string> {
        auto v = stateValue(state, key);
        if (!v) return std::nullopt;
        if (auto s = v->asString()) return *s;
        return std::nullopt;
    };
    // The state replaces the selection and is not merged into it: a key that is missing or of the
    // wrong type clears its choice, and the mode falls back to 0.
    selection_.targetMode = intOf("targetMode").value_or(0);
    selection_.selectedDisplayId = intOf("selectedDisplayId");
    selection_.selectedAppWindowId = intOf("selectedAppWindowId");
    selection_.selectedAudioSourceId = stringOf("selectedAudioSourceId");
    selection_.selectedCamId = stringOf("selectedCamId");

    // Grow or shrink about the centre as buttons appear or disappear.
    gfx::Rect f = panelFrame();
    // The middle of the bar stays put: a bar at x 660 and 600 wide that grows to 700 moves to 660
    // + 300 - 350 = 610, so its centre remains at 960. The height is set back to kBarHeight each
    // time.
    double width = panel_->view()->fittingWidth();
    panel_->setGeometry(OverlayScreens::toQt(gfx::Rect{f.x + f.width / 2 - width / 2, f.y, width, kBarHeight}));
}

// --- Actions ---------------------------------------------------------------------------------

void PreRecordingBarController::handleBarAction(const std::string& action,
                                                const std::optional<engine::EncodableMap>& payload) {
    // The four presses that open a popover end here and do not reach onAction. The area and system
    // audio presses are passed on without their payload, and any other action goes through
    // unchanged.
    if (action == "displayTapped") return showDisplayPopover();
    if (action == "windowTapped") return showWindowPopover();
    if (action == "cameraTapped") return showCameraPopover();
    if (action == "micTapped") return showMicPopover();
    if (!onAction) return;
    if (action == "areaTapped" || action == "systemAudioTapped") return onAction(action, std::nullopt);
    onAction(action, payload);
}

void PreRecordingBarController::showDisplayPopover() {
    logDebug("showDisplayPopover");
    // The options are read now, before showPicker queues the opening, so the popover starts with
    // the entries of the moment of the press. The same function is passed again as the refresh
    // handler, so a refreshed list is built by the same rules; the three methods below work alike.
    showPicker("Select Display", refreshDisplayOptions(), panel_->view()->displayButton,
               &PreRecordingBarController::applyDisplaySelection, &PreRecordingBarController::refreshDisplayOptions);
}

void PreRecordingBarController::showWindowPopover() {
    logDebug("showWindowPopover");
    showPicker("Select Window", refreshWindowOptions(), panel_->view()->windowButton,
               &PreRecordingBarController::applyWindowSelection, &PreRecordingBarController::refreshWindowOptions);
}

void PreRecordingBarController::showMicPopover() {
    logDebug("showMicPopover");
    showPicker("Select Microphone", refreshMicrophoneOptions(), panel_->view()->micButton,
               &PreRecordingBarController::applyMicrophoneSelection,
               &PreRecordingBarController::refreshMicrophoneOptions);
}

void PreRecordingBarController::showCameraPopover() {
    logDebug("showCameraPopover");
    showPicker("Select Camera", refreshCameraOptions(), panel_->view()->cameraButton,
               &PreRecordingBarController::applyCameraSelection, &PreRecordingBarController::refreshCameraOptions);
}

// A service that was not set counts as an empty list. The selected mark comes from selection_,
// that is, from the last state applied.
std::vector<PickerOption> PreRecordingBarController::refreshDisplayOptions() {
    return displayOptions(services_.displays ? services_.displays() : engine::EncodableList{}, selection_);
}

std::vector<PickerOption> PreRecordingBarController::refreshWindowOptions() {
    return windowOptions(services_.appWindows ? services_.appWindows() : engine::EncodableList{}, selection_,
                         services_.applicationIcon);
}

std::vector<PickerOption> PreRecordingBarController::refreshMicrophoneOptions() {
    return microphoneOptions(services_.microphones ? services_.microphones() : engine::EncodableList{}, selection_);
}

std::vector<PickerOption> PreRecordingBarController::refreshCameraOptions() {
    return cameraOptions(services_.cameras ? services_.cameras() : engine::EncodableList{}, selection_);
}

// Sets both callbacks anew, also on a popover that is being reused. The handlers are member
// pointers called through the QPointer, so a popover that outlives the controller does nothing on
// a pick.
void PreRecordingBarController::wirePicker(OptionPickerPopover* picker, ChoiceHandler choice, RefreshHandler refresh) {
    QPointer<PreRecordingBarController> self(this);
    QPointer<OptionPickerPopover> weakPicker(picker);
    picker->onSelect = [self, weakPicker, choice](const std::string& id) {
        if (!self) return;
        (self.data()->*choice)(id);
        // The choice handler calls out to the host, which may have closed or replaced the popover,
        // or destroyed the controller. Everything is checked again, and the popover is closed only
        // if this picker is still the current one.
        if (weakPicker && self && self->currentPopover_ == weakPicker) self->closePopover();
    };
    picker->onRefresh = [self, refresh](OptionPickerPopover* p, std::function<void()> completion) {
        if (!self) return;
        auto options = (self.data()->*refresh)();
        // Deliver on the main queue: the new list first, then the picker's completion.
        QPointer<OptionPickerPopover> target(p);
        foundation::MainQueue::async([target, options = std::move(options), completion]() mutable {
            // If the picker has gone in the meantime, the list is dropped but the completion still
            // runs.
            if (target) target->updateOptions(std::move(options));
            completion();
        });
    };
}

void PreRecordingBarController::showPicker(const std::string& title, std::vector<PickerOption> options,
                                           QWidget* anchor, ChoiceHandler choice, RefreshHandler refresh) {
    QPointer<PreRecordingBarController> self(this);
    QPointer<QWidget> weakAnchor(anchor);
    // The popover opens in a later turn of the main queue, after the press that asked for it. The
    // controller, the anchor and the open popover may have changed by then, so they are looked at
    // inside the task and not before it.
    foundation::MainQueue::async([self, title, options = std::move(options), weakAnchor, choice, refresh]() mutable {
        if (!self) return;
        OptionPickerPopover* open = self->currentPopover_;
        // The title tells which popover is open. Pressing the same button again gives the open one
        // a new list instead of opening a second.
        if (open && open->isVisible() && open->titleText == title) {
            logDebug("Reusing existing popover for '" + title + "'");
            self->wirePicker(open, choice, refresh);
            open->updateOptions(std::move(options));
            return;
        }
        // The old popover goes before the new one is set up: its onClose removes the outside-click
        // monitors, and would take the new popover's monitors if it ran after they were installed.
        if (open && open->isVisible()) self->closePopover();
        // If the bar or the button was hidden while the task waited, nothing opens; a popover with
        // another title is closed by this point all the same.
        if (!weakAnchor || !weakAnchor->window() || !weakAnchor->window()->isVisible() || !weakAnchor->isVisible())
            return;
        auto* picker = new OptionPickerPopover(title, std::move(options));
        self->wirePicker(picker, choice, refresh);
        picker->loadView();
        QPointer<OptionPickerPopover> weakPicker(picker);
        picker->onClose = [self, weakPicker] {
            if (self) self->popoverWillClose(weakPicker);
        };
        self->placePopover(picker, weakAnchor);
        orderFront(picker);
        self->installOutsideClickMonitors();
        self->currentPopover_ = picker;
        // One level above the bar, once the popover's window exists.
        foundation::MainQueue::async([self, weakPicker] {
            if (self && weakPicker && weakPicker->isVisible()) WindowStacker::shared().restack();
        });
    });
}

// Centres the popover over the anchor with a gap of 8. For an anchor at (900, 980) sized 80 by 40
// and a popover of 260 by 254, x is 939 - 130 = 809 and y is 980 - 8 - 254 = 718. If the anchor's
// centre is on no screen, this place is used without limits.
void PreRecordingBarController::placePopover(OptionPickerPopover* picker, QWidget* anchor) {
    QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QSize size = picker->preferredContentSize();
    int x = a.center().x() - size.width() / 2;
    int y = a.top() - 8 - size.height();  // above the anchor, its preferred edge
    if (QScreen* s = QGuiApplication::screenAt(a.center())) {
        QRect g = s->availableGeometry();
        // Too little room above: the popover goes below the anchor instead.
        if (y < g.top()) y = a.bottom() + 8;
        // Keeps the popover within the screen's width: on a screen from 0 to 1919, x is at most
        // 1919 + 1 - 260 = 1660. The inner max keeps the upper limit from falling under the lower
        // one, which std::clamp requires; a screen narrower than the popover puts it at the left
        // edge.
        x = std::clamp(x, g.left(), std::max(g.left(), g.right() + 1 - size.width()));
    }
    picker->setGeometry(x, y, size.width(), size.height());
}

void PreRecordingBarController::closePopover() {
    if (!currentPopover_) return;
    // A plain copy is needed because hide() leads to popoverWillClose, which clears
    // currentPopover_. Deletion is deferred because this can be called from the picker's own
    // onSelect, which must return before the picker goes.
    OptionPickerPopover* p = currentPopover_;
    p->hide();  // tells popoverWillClose
    p->deleteLater();
}

void PreRecordingBarController::popoverWillClose(OptionPickerPopover* picker) {
    removeOutsideClickMonitors();
    // A null picker counts as the current one. The comparison keeps the late close of an older
    // popover from clearing the pointer to a newer one.
    if (!picker || currentPopover_ == picker) currentPopover_ = nullptr;
}

void PreRecordingBarController::installOutsideClickMonitors() {
    // Any earlier pair is dropped first, so two sets of monitors are not active together.
    removeOutsideClickMonitors();
    QPointer<PreRecordingBarController> self(this);
    auto check = [self] {
        if (self) self->closePopoverOnOutsideClick();
    };
    outsideClickLocal_ = std::make_unique<OutsideClickFilter>(check);
    if (qApp) qApp->installEventFilter(outsideClickLocal_.get());
    auto global = gfx::GlobalPointerMonitor::start([check](const gfx::GlobalPointerMonitor::Event& e) {
        if (e.kind == gfx::GlobalPointerMonitor::Kind::buttonDown) check();
    });
    // If the global monitor cannot start, the filter on this application's own events works alone.
    if (global) outsideClickGlobal_ = std::move(global).value();
}

void PreRecordingBarController::removeOutsideClickMonitors() {
    if (outsideClickLocal_ && qApp) qApp->removeEventFilter(outsideClickLocal_.get());
    outsideClickLocal_.reset();
    outsideClickGlobal_.reset();
}

// Both monitors can report the same press; the second call finds no current popover and returns.
// The place is read from the cursor at the time of the check, not from the event.
void PreRecordingBarController::closePopoverOnOutsideClick() {
    OptionPickerPopover* p = currentPopover_;
    if (!p || !p->isVisible()) return;
    QPoint at = QCursor::pos();
    QRect popoverFrame = p->isWindow() ? p->frameGeometry() : QRect();
    // Presses on the bar are left alone, so that its buttons can refill the open popover or swap
    // it. Otherwise a second press on the same button would close the popover and then open it
    // again.
    if (popoverFrame.contains(at) || panel_->frameGeometry().contains(at)) return;
    closePopover();
}

// --- Choices ---------------------------------------------------------------------------------

void PreRecordingBarController::applyDisplaySelection(const std::string& id) {
    logDebug("Display selected: " + id);
    auto value = parseInteger(id);
    // An id that is not a whole number is dropped: no service is called and nothing is reported.
    if (!value) return;
    if (services_.setDisplayTargetMode) services_.setDisplayTargetMode(0);
    if (services_.setDisplay) services_.setDisplay(uint32_t(*value));
    notifySelectionChanged("display", engine::EncodableValue(int64_t(*value)));
    notifySelectionChanged("mode", engine::EncodableValue(0));
}

void PreRecordingBarController::applyWindowSelection(const std::string& id) {
    logDebug("Window selected: " + id);
    // "none" clears the window target, and so does an id that is not a number. Unlike a display
    // choice, this still switches to mode 2 and reports it, with a null window id.
    std::optional<int64_t> value = id == "none" ? std::nullopt : parseInteger(id);
    if (services_.setDisplayTargetMode) services_.setDisplayTargetMode(2);
    if (services_.setAppWindowTarget)
        services_.setAppWindowTarget(value ? std::optional<uint32_t>(uint32_t(*value)) : std::nullopt);
    notifySelectionChanged("window", value ? engine::EncodableValue(int64_t(*value)) : engine::EncodableValue());
    notifySelectionChanged("mode", engine::EncodableValue(2));
}

void PreRecordingBarController::applyMicrophoneSelection(const std::string& id) {
    logDebug("Mic selected: " + id);
    if (services_.selectAudioDevice) {
        // The service gets no id for "__none__", but the UI is told the text "__none__" itself,
        // whereas the window and camera choices report null. If the service is not set, the choice
        // is only reported.
        auto applied = services_.selectAudioDevice(id == "__none__" ? std::nullopt : std::optional<std::string>(id));
        // A microphone the facade refuses is not reported to the UI as chosen: the previous
        // choice stays marked, and the refusal is logged.
        if (!applied) {
            NativeLogger::warning(kCategory, "Mic selection refused",
                                  {{"id", id}, {"error", applied.error().description}});
            return;
        }
    }
    notifySelectionChanged("mic", engine::EncodableValue(id));
}

void PreRecordingBarController::applyCameraSelection(const std::string& id) {
    logDebug("Camera selected: " + id);
    std::optional<std::string> camera = id == "none" ? std::nullopt : std::optional<std::string>(id);
    if (services_.setVideoSource) services_.setVideoSource(camera);
    notifySelectionChanged("camera", camera ? engine::EncodableValue(*camera) : engine::EncodableValue());
}

// A display choice of "5" sends {"type": "display", "id": 5} and then {"type": "mode", "id": 0}.
// If the channel has gone, the change is only logged.
void PreRecordingBarController::notifySelectionChanged(const std::string& type, const engine::EncodableValue& value) {
    logDebug("notifySelectionChanged: " + type + " id: " + valueText(value));
    auto channel = channel_.lock();
    if (!channel) return;
    channel->invokeMethod("nativeSelectionChanged", engine::EncodableValue(engine::EncodableMap{{"type", type}, {"id", value}}));
}

}  // namespace pelorin
