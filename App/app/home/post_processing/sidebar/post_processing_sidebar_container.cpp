/*
 * Gathers the state of the post-processing controller, the recording workflow and the editor
 * defaults into one PostSidebarValues, and routes the sidebar's callbacks back to the controller
 * and the defaults. A changed signal from any of the three connected controllers makes refresh
 * build a complete new snapshot instead of patching single fields. setRecording supplies the one
 * input that is pushed in rather than read from them. Nothing is written to the sidebar when the
 * snapshot equals the one it already shows.
 */
#include "App/app/home/post_processing/sidebar/post_processing_sidebar_container.h"

#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/post_processing/sidebar/post_processing_sidebar.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/platform_app.h"

#include <QPointer>
#include <QVBoxLayout>

namespace pelorin::app {

PostProcessingSidebarContainer::PostProcessingSidebarContainer(SettingsController& settings,
                                                               PostProcessingController& controller,
                                                               RecordingController& recording, QWidget* parent)
    : QWidget(parent), settings_(settings), controller_(controller), recording_(recording) {
    setObjectName(QStringLiteral("post_processing_sidebar_container"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // callbacks() reads controller_ and settings_, which the initialiser list has already bound,
    // and does not need sidebar_, which is still unset here.
    sidebar_ = new PostProcessingSidebar(PlatformApp::l10nOf(parent), callbacks(), this);
    layout->addWidget(sidebar_);
    connect(&controller_, &ChangeNotifier::changed, this, &PostProcessingSidebarContainer::refresh);
    connect(&recording_, &ChangeNotifier::changed, this, &PostProcessingSidebarContainer::refresh);
    connect(&settings_, &ChangeNotifier::changed, this, &PostProcessingSidebarContainer::refresh);
    if (auto* app = PlatformApp::of(parent))
        connect(app, &PlatformApp::refreshRequested, this, [this] { sidebar_->relabel(PlatformApp::l10nOf(this)); });
    refresh();
}

void PostProcessingSidebarContainer::setRecording(bool isRecording) {
    isRecording_ = isRecording;
    refresh();
}

PostSidebarValues PostProcessingSidebarContainer::currentValues() const {
    auto& defaults = settings_.postProcessing();
    // Feeds two fields. During an export isEditingLocked is true and enabled is false; in a phase
    // other than previewReady with nothing running, enabled is false but editing is not locked.
    const bool busy = controller_.isProcessing() || controller_.isExporting();
    PostSidebarValues v;
    v.isEditingLocked = busy;
    v.layoutPreset = defaults.layoutPreset();
    v.resolutionPreset = defaults.resolutionPreset();
    v.fitMode = defaults.fitMode();
    v.padding = controller_.padding();
    v.cornerRadius = controller_.cornerRadius();
    v.backgroundColor = controller_.backgroundColor();
    v.backgroundImagePath = controller_.backgroundImagePath();
    v.showCursor = controller_.showCursor();
    v.cursorSize = controller_.cursorSize();
    v.zoomFactor = controller_.zoomFactor();
    v.enabled = recording_.phase() == WorkflowPhase::previewReady && !isRecording_ && !controller_.hasError() && !busy;
    v.cursorAvailable = controller_.cursorAvailable();
    v.hasAudio = controller_.recordingHasAudio();
    v.audioGainDb = controller_.audioGainDb();
    v.audioVolumePercent = controller_.audioVolumePercent();
    v.autoNormalize = defaults.postAutoNormalizeEnabled();
    v.targetLoudnessDbfs = defaults.postTargetLoudnessDbfs();
    return v;
}

void PostProcessingSidebarContainer::refresh() {
    const auto values = currentValues();
    // The sidebar's constructor has already shown the default values, so skipping an equal
    // snapshot is right on the first call too. The comparison is defaulted and covers each field
    // of the struct, including ones added later.
    if (values == sidebar_->values()) return;
    sidebar_->showValues(values);
}

PostSidebarCallbacks PostProcessingSidebarContainer::callbacks() {
    auto* c = &controller_;
    // The closures keep this address, so postProcessing() must go on referring to the same object
    // while the sidebar lives.
    auto* defaults = &settings_.postProcessing();
    // Shared by the padding, corner, cursor size and zoom sliders: their setters take each change,
    // and the processing is applied only on release. Nothing here waits for the result.
    auto apply = [c] { c->applyProcessing().detach(); };
    PostSidebarCallbacks cb;
    cb.setLayoutPreset = [c](LayoutPreset p) { c->setLayoutPreset(p); };
    cb.setResolutionPreset = [c](ResolutionPreset p) { c->setResolutionPreset(p); };
    cb.setFitMode = [c](FitMode m) { c->setFitMode(m); };
    cb.setPadding = [c](double v) { c->setPadding(v); };
    cb.paddingReleased = apply;
    cb.setCornerRadius = [c](double v) { c->setRadius(v); };
    cb.cornerRadiusReleased = apply;
    cb.setBackgroundColor = [c](std::optional<uint32_t> v) { c->setBackgroundColor(v); };
    cb.setBackgroundImagePath = [c](std::optional<std::string> v) { c->setBackgroundImagePath(std::move(v)); };
    cb.setShowCursor = [c](bool v) { c->setShowCursor(v); };
    cb.setCursorSize = [c](double v) { c->setCursorSize(v); };
    cb.cursorSizeReleased = apply;
    cb.setZoomFactor = [c](double v) { c->setZoomFactor(v); };
    cb.zoomReleased = apply;
    cb.pickImage = [c](std::function<void(std::optional<std::string>)> done) {
        auto picked = c->pickImage();
        // picked is captured by copy so that its result can be read once the continuation runs,
        // after this function has returned.
        picked.then([picked, done] { done(picked.result()); });
    };
    cb.setAudioGain = [c](double v) { c->setAudioGainDb(v); };
    // Unlike the releases that share apply, the audio ones pass the final value on to a separate
    // End method.
    cb.audioGainReleased = [c](double v) { c->setAudioGainDbEnd(v); };
    cb.setAudioVolume = [c](double v) { c->setAudioVolumePercent(v); };
    cb.audioVolumeReleased = [c](double v) { c->setAudioVolumePercentEnd(v); };
    // Normalisation and its target are stored in the editor defaults, not in the post-processing
    // controller.
    cb.setNormalizeOnExport = [defaults](bool on) { defaults->updatePostAutoNormalizeEnabled(on).detach(); };
    cb.setTargetLoudness = [defaults](double v) { defaults->updatePostTargetLoudnessDbfs(v).detach(); };
    return cb;
}

}  // namespace pelorin::app
