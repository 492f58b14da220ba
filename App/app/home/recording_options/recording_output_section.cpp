/*
 * Shows frame rate, auto-stop and countdown as three pickers, and the recorder exclusion as a
 * separate toggle section. apply() rebuilds the menus, selections and handlers from values_, at
 * construction and whenever setValues() brings a difference. Auto-stop and countdown are each
 * stored as an on/off flag plus a length, but shown as one list in which 0 means off. apply()
 * folds the pair into one number, and pickAutoStop() and pickCountdown() split a pick back into
 * callbacks.
 */
#include "App/app/home/recording_options/recording_output_section.h"

#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_section.h"
#include "App/ui/platform/widgets/app_toggle_row.h"
#include "App/ui/platform/widgets/platform_switch.h"

#include <QVBoxLayout>

namespace pelorin::app {

namespace {
// Both lists are in seconds, and 0 has to stay in each: it is the entry apply() selects when the
// feature is off.
constexpr int64_t kAutoStopChoices[] = {0, 60, 300, 600, 1800, 3600};
constexpr int kCountdownChoices[] = {0, 3, 5, 10};
}  // namespace

// Both casts drop the remainder, so a choice should be whole minutes below an hour and whole hours
// from there on. 1800 s reads as 30 with the minutes unit and 3600 s as 1 with the hours unit, but
// 5400 s would also read as 1 hour.
QString RecordingOutputSection::durationLabel(const QWidget* at, std::chrono::seconds d) {
    if (d >= std::chrono::hours(1))
        return QString::number(std::chrono::duration_cast<std::chrono::hours>(d).count()) +
               optionsText(at, "options.unit.hours");
    return QString::number(std::chrono::duration_cast<std::chrono::minutes>(d).count()) +
           optionsText(at, "options.unit.minutes");
}

RecordingOutputSection::RecordingOutputSection(RecordingOutputValues values, RecordingOutputCallbacks callbacks,
                                               QWidget* parent)
    : QWidget(parent), values_(std::move(values)), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("recording_output_section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    frameRate_ = optionsDropdown(QStringLiteral("output_frame_rate_picker"), optionsText(this, "output.frameRate"));
    column->addWidget(optionsFormRow(QStringLiteral("output_frame_rate_picker"), optionsText(this, "output.frameRate"), frameRate_));
    column->addSpacing(24);

    autoStop_ = optionsDropdown(QStringLiteral("output_auto_stop_picker"), optionsText(this, "output.autoStopAfter"));
    auto* durationBody = optionsFormRow(QStringLiteral("output_auto_stop_picker"), optionsText(this, "output.autoStopAfter"),
                                        autoStop_);
    auto* duration = new ui::AppSection(optionsText(this, "output.duration"), durationBody, this, nullptr, true, 4);
    duration->setObjectName(QStringLiteral("output_duration_section"));
    column->addWidget(duration);
    column->addSpacing(8);

    countdown_ = optionsDropdown(QStringLiteral("output_countdown_picker"), optionsText(this, "output.countdown"));
    column->addWidget(optionsFormRow(QStringLiteral("output_countdown_picker"), optionsText(this, "output.countdown"), countdown_));
    apply();
}

void RecordingOutputSection::setValues(const RecordingOutputValues& values) {
    if (values == values_) return;
    values_ = values;
    apply();
}

void RecordingOutputSection::apply() {
    const auto& v = values_;
    // When locked, all three handlers below stay empty, so a pick cannot change the settings of a
    // running recording. The menus and selections are still filled in.
    const bool locked = v.isRecording;

    std::vector<ui::PlatformMenuItem<int>> rates{{30, QStringLiteral("30 FPS")}, {60, QStringLiteral("60 FPS")}};
    std::function<void(std::optional<int>)> onRate;
    // This handler calls the owner directly, so a missing callback is ruled out here, as calling
    // an empty std::function throws. The other two pickers go through methods that make that test
    // themselves.
    if (!locked && callbacks_.frameRateChanged)
        onRate = [f = callbacks_.frameRateChanged](std::optional<int> fps) { if (fps) f(*fps); };
    applyDropdown<int>(frameRate_, frameRateState_, std::move(rates), v.frameRate, std::move(onRate),
                       optionsText(this, "output.frameRate"));

    std::vector<ui::PlatformMenuItem<int64_t>> stops;
    for (int64_t s : kAutoStopChoices)
        stops.push_back({s, s == 0 ? optionsText(this, "options.none") : durationLabel(this, std::chrono::seconds(s))});
    std::function<void(std::optional<int64_t>)> onStop;
    if (!locked) onStop = [this](std::optional<int64_t> s) { if (s) pickAutoStop(std::chrono::seconds(*s)); };
    applyDropdown<int64_t>(autoStop_, autoStopState_, std::move(stops),
                           v.autoStopEnabled ? v.autoStopAfter.count() : int64_t{0}, std::move(onStop));

    std::vector<ui::PlatformMenuItem<int>> counts;
    for (int s : kCountdownChoices)
        counts.push_back({s, s == 0 ? optionsText(this, "options.none")
                                    : QString::number(s) + optionsText(this, "options.unit.seconds")});
    std::function<void(std::optional<int>)> onCount;
    if (!locked) onCount = [this](std::optional<int> s) { if (s) pickCountdown(*s); };
    // Folded in the same way as auto-stop: a countdown of 5 that is switched off selects 0.
    applyDropdown<int>(countdown_, countdownState_, std::move(counts), v.countdownEnabled ? v.countdownSeconds : 0,
                       std::move(onCount));
}

void RecordingOutputSection::pickAutoStop(std::chrono::seconds d) {
    // Zero turns auto-stop off and keeps the stored duration.
    if (d.count() == 0) {
        if (callbacks_.autoStopEnabledChanged) callbacks_.autoStopEnabledChanged(false);
        return;
    }
    // One pick makes two calls, the flag first and then the length. With auto-stop off and 300 s
    // stored, picking 600 reports true and then 600 s; between the two the owner may still hold
    // 300.
    if (callbacks_.autoStopEnabledChanged) callbacks_.autoStopEnabledChanged(true);
    if (callbacks_.autoStopAfterChanged) callbacks_.autoStopAfterChanged(d);
}

// Splits a pick as pickAutoStop() does: 5 reports true and then 5, while 0 reports only false. The
// length callback therefore never receives 0, and the last countdown is not overwritten by
// switching off.
void RecordingOutputSection::pickCountdown(int seconds) {
    if (seconds == 0) {
        if (callbacks_.countdownEnabledChanged) callbacks_.countdownEnabledChanged(false);
        return;
    }
    if (callbacks_.countdownEnabledChanged) callbacks_.countdownEnabledChanged(true);
    if (callbacks_.countdownChanged) callbacks_.countdownChanged(seconds);
}

RecordingCaptureSettingsSection::RecordingCaptureSettingsSection(bool isRecording, bool excludeRecorderApp,
                                                                 std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("recording_capture_settings_section"));
    row_ = new ui::AppToggleRow(optionsText(this, "output.excludeRecorder"), optionsText(this, "output.excludeRecorderHelp"),
                                excludeRecorderApp, {}, this);
    row_->setObjectName(QStringLiteral("output_exclude_recorder_row"));
    row_->toggle()->setObjectName(QStringLiteral("output_exclude_recorder_switch"));
    row_->toggle()->setAccessibleName(optionsText(this, "output.excludeRecorder"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(row_);
    // The row was created with an empty handler, so this call is what connects it to the owner,
    // unless a recording is running.
    setValues(isRecording, excludeRecorderApp);
}

void RecordingCaptureSettingsSection::setValues(bool isRecording, bool excludeRecorderApp) {
    row_->setValue(excludeRecorderApp);
    // Copies onChanged_ rather than moving it, so the handler can be put back when the recording
    // ends. Meanwhile the empty one keeps a flip of the switch from reaching the owner.
    row_->setOnChanged(isRecording ? std::function<void(bool)>() : onChanged_);
}

}  // namespace pelorin::app
