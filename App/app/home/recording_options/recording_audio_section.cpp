/*
 * Shows the microphone picker, the live level monitor and the system audio switches, and keeps
 * them in step with one values struct. setValues() sends a pure level change straight to
 * applyMonitor() and anything else through apply(), which refreshes all controls and ends in
 * applyMonitor() too. User actions leave through the callbacks, except the monitor's size, which
 * the section keeps itself and saves in a store opened on demand. That store is read by a
 * coroutine started at the end of the constructor; until it has finished, changes of the monitor
 * are not animated.
 */
#include "App/app/home/recording_options/recording_audio_section.h"

#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_section.h"
#include "App/ui/platform/widgets/app_toggle_row.h"
#include "App/ui/platform/widgets/platform_switch.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin::app {

namespace {
// Stands for "no microphone" wherever an id is expected, and is the first entry of the picker.
constexpr const char* kNone = "__none__";
}

RecordingAudioSection::RecordingAudioSection(RecordingAudioValues values, RecordingAudioCallbacks callbacks,
                                             StoreOpener openStore, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), callbacks_(std::move(callbacks)), openStore_(std::move(openStore)) {
    setObjectName(QStringLiteral("recording_audio_section"));
    refresh_ = refreshButton(QStringLiteral("audio_refresh_button"), QString());
    auto* body = new QWidget();
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    spinner_ = new ProgressSpinner(body);
    bodyColumn->addWidget(spinner_);

    content_ = new QWidget(body);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    picker_ = optionsDropdown(QStringLiteral("audio_input_picker"), optionsText(this, "audio.inputDevice"));
    column->addWidget(optionsFormRow(QStringLiteral("audio_input_picker"), optionsText(this, "audio.inputDevice"), picker_));
    monitorSlot_ = new AnimatedSlot(kMonitorAnimationMs, content_);
    monitorSlot_->setObjectName(QStringLiteral("audio_monitor_slot"));
    monitorSlot_->setEasing(QEasingCurve::OutCubic, QEasingCurve::InCubic);
    monitorSlot_->setFadesOutRemovedChild(true);
    column->addWidget(monitorSlot_);
    column->addSpacing(12);
    // Both toggle rows start without a callback; apply() sets it, and takes it away while
    // recording.
    systemAudio_ = new ui::AppToggleRow(optionsText(this, "audio.systemAudio"), std::nullopt, values_.systemAudio, {},
                                        content_);
    systemAudio_->setObjectName(QStringLiteral("audio_system_audio_row"));
    systemAudio_->toggle()->setObjectName(QStringLiteral("audio_system_audio_switch"));
    systemAudio_->toggle()->setAccessibleName(optionsText(this, "audio.systemAudio"));
    column->addWidget(systemAudio_);
    excludeBox_ = new QWidget(content_);
    auto* excludeColumn = new QVBoxLayout(excludeBox_);
    // The 12 px gap belongs to the box, so it disappears together with the row when the box is
    // hidden.
    excludeColumn->setContentsMargins(0, 12, 0, 0);
    excludeMic_ = new ui::AppToggleRow(optionsText(this, "audio.excludeMic"), std::nullopt, values_.excludeMic, {},
                                       excludeBox_);
    excludeMic_->setObjectName(QStringLiteral("audio_exclude_mic_row"));
    excludeMic_->toggle()->setObjectName(QStringLiteral("audio_exclude_mic_switch"));
    excludeMic_->toggle()->setAccessibleName(optionsText(this, "audio.excludeMic"));
    excludeColumn->addWidget(excludeMic_);
    column->addWidget(excludeBox_);
    bodyColumn->addWidget(content_);

    auto* section = new ui::AppSection(optionsText(this, "sidebar.audio"), body, this, refresh_);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(section);
    apply(true);
    loadMicMonitorPreference().detach();
}

// A selected id that is no longer among the sources, such as that of an unplugged device, counts
// as no microphone. Only the display falls back: values_ keeps the id, and the caller is not told.
std::string RecordingAudioSection::validMicrophoneId(const RecordingAudioValues& v) {
    if (v.selectedId == kNone) return kNone;
    const bool listed =
        std::any_of(v.sources.begin(), v.sources.end(), [&](const AudioSource& a) { return a.id == v.selectedId; });
    return listed ? v.selectedId : std::string(kNone);
}

MicMonitorVisibility RecordingAudioSection::effectiveVisibility() const {
    const std::string valid = validMicrophoneId(values_);
    // The preference applies only with a microphone; a listed source whose id is empty counts as
    // none.
    const bool hasMicrophone = valid != kNone && !valid.empty();
    return hasMicrophone ? preferred_ : MicMonitorVisibility::hidden;
}

void RecordingAudioSection::setValues(const RecordingAudioValues& values) {
    if (values == values_) return;
    // Gives the new values the old level; if the result equals the old values, the level is all
    // that changed. The comparison has to come before values_ is overwritten.
    RecordingAudioValues sameLevel = values;
    sameLevel.level = values_.level;
    const bool onlyLevel = sameLevel == values_;
    values_ = values;
    // A new level touches the monitor alone.
    if (onlyLevel) applyMonitor();
    else apply(false);
}

void RecordingAudioSection::apply(bool initial) {
    const auto& v = values_;
    refresh_->setTooltipText(v.refreshTooltip);
    // An empty function means that a press reports nothing while a list is loading or a recording
    // runs.
    refresh_->setOnPressed(v.loading || v.isRecording ? std::function<void()>() : callbacks_.refresh);
    spinner_->setVisible(v.loading);
    content_->setVisible(!v.loading);
    const std::string valid = validMicrophoneId(v);

    std::vector<ui::PlatformMenuItem<std::string>> items{{kNone, optionsText(this, "audio.noAudio")}};
    for (const auto& a : v.sources) items.push_back({a.id, QString::fromStdString(a.name)});
    std::function<void(std::optional<std::string>)> onPicked;
    // Left empty during a recording, so the picker cannot switch the microphone; a pick without an
    // id is dropped.
    if (!v.isRecording && callbacks_.microphoneChanged)
        onPicked = [f = callbacks_.microphoneChanged](std::optional<std::string> id) {
            if (id) f(*id);
        };
    applyDropdown<std::string>(picker_, pickerState_, std::move(items), valid, std::move(onPicked));

    systemAudio_->setValue(v.systemAudio);
    systemAudio_->setOnChanged(v.isRecording ? std::function<void(bool)>() : callbacks_.systemAudioChanged);
    // Leaving out the microphone makes sense only when system audio is on and a microphone is in
    // use.
    excludeBox_->setVisible(v.systemAudio && valid != kNone);
    excludeMic_->setValue(v.excludeMic);
    excludeMic_->setOnChanged(v.isRecording ? std::function<void(bool)>() : callbacks_.excludeMicChanged);
    // An empty optional equals no visibility, so the first applyMonitor() cannot take its early
    // return.
    if (initial) shownVisibility_ = std::nullopt;
    applyMonitor();
}

// Rebuilds the monitor only when the visibility in effect differs from the one shown; otherwise
// just the level is passed on. Size and level are given to a new monitor at construction, so each
// change of size makes a new widget.
void RecordingAudioSection::applyMonitor() {
    const MicMonitorVisibility effective = effectiveVisibility();
    if (shownVisibility_ == effective) {
        if (monitor_) monitor_->setLevel(values_.level);
        return;
    }
    shownVisibility_ = effective;
    if (effective == MicMonitorVisibility::hidden) {
        monitorSlot_->setChild(nullptr, animationsEnabled_);
        // Both pointers are cleared so that later levels do not go to the removed monitor and the
        // next microphone gets a new box.
        monitor_ = nullptr;
        monitorBox_ = nullptr;
        return;
    }
    auto* monitor = new InputMonitor(effective, values_.level, [this] { toggleExpanded(); });
    monitor->setAnimated(animationsEnabled_);
    QWidget* row = optionsFormRow(QStringLiteral("audio_monitor"), std::nullopt, monitor);
    // From here on levels go to the new monitor alone, even while the old one is still fading out.
    monitor_ = monitor;
    if (monitorBox_) {
        // Compact and expanded cross-fade while the height follows.
        monitorBox_->addWidget(row);
        monitorBox_->setCurrent(row, animationsEnabled_, true);
        return;
    }
    auto* box = new QWidget(monitorSlot_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 12, 0, 0);
    monitorBox_ = new CrossFadeBox(kMonitorCrossFadeMs, kMonitorAnimationMs, QEasingCurve::OutCubic,
                                   CrossFadeBox::Placement::fillFromTop, box);
    monitorBox_->setObjectName(QStringLiteral("audio_monitor_box"));
    monitorBox_->addWidget(row);
    // The first row appears without a cross-fade, since there is nothing to fade from; the slot
    // animates the whole box instead.
    monitorBox_->setCurrent(row, false);
    column->addWidget(monitorBox_);
    monitorSlot_->setChild(box, animationsEnabled_);
}

void RecordingAudioSection::toggleExpanded() {
    setPreferredVisibility(preferred_ == MicMonitorVisibility::expanded ? MicMonitorVisibility::compact
                                                                        : MicMonitorVisibility::expanded);
}

void RecordingAudioSection::setPreferredVisibility(MicMonitorVisibility visibility) {
    // Hidden is not a preference: it follows from having no microphone, so it is neither kept nor
    // stored.
    if (visibility == MicMonitorVisibility::hidden || visibility == preferred_) return;
    // Changes at once although the swap is queued. Two quick toggles therefore end where they
    // began, and the queued calls find nothing to replace.
    preferred_ = visibility;
    // Switching size from the monitor's own button: replace it after the click returns.
    QPointer<RecordingAudioSection> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->applyMonitor(); }, Qt::QueuedConnection);
    persistMicMonitorPreference(visibility).detach();
}

Task<void> RecordingAudioSection::persistMicMonitorPreference(MicMonitorVisibility visibility) {
    if (visibility == MicMonitorVisibility::hidden) co_return;
    // The opener is copied into the coroutine, and no state of the section is used after the first
    // wait, so the write can finish after the section is gone. Without a store the choice lasts
    // only as long as the section.
    auto open = openStore_;
    auto store = co_await open();
    if (store) co_await store->setString(kMicMonitorPreferenceKey, micMonitorStorageValue(visibility).toStdString());
}

Task<void> RecordingAudioSection::loadMicMonitorPreference() {
    // The section may be destroyed during a wait, so self is checked after each co_await before a
    // member is touched.
    QPointer<RecordingAudioSection> self(this);
    auto open = openStore_;
    auto store = co_await open();
    if (!self) co_return;
    std::optional<MicMonitorVisibility> stored;
    if (store)
        if (auto text = store->getString(kMicMonitorPreferenceKey))
            stored = micMonitorFromStorageValue(QString::fromStdString(*text));
    // Nothing stored, unrecognised text and a stored "hidden" all lead to compact.
    preferred_ = !stored || *stored == MicMonitorVisibility::hidden ? MicMonitorVisibility::compact : *stored;
    preferenceLoaded_ = true;
    applyMonitor();
    co_await delay(16);
    if (!self) co_return;
    // Set after the stored size has been applied, so restoring it is not animated. The monitor
    // made before this point was told not to animate and has to be updated as well.
    animationsEnabled_ = true;
    if (monitor_) monitor_->setAnimated(true);
}

}  // namespace pelorin::app
