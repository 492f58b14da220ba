/*
 * Builds the sidebar sections for cursor, zoom, audio and export loudness, which share one
 * pattern. The constructors create the rows without change handlers, and showValues then sets
 * values, visibility and handlers together from one set of values, so it has to run before a
 * section reacts to the user. A control that must not act is given an empty handler. User changes
 * leave through the callbacks, which are held by reference and must outlive the sections.
 */
#include "App/app/home/post_processing/sidebar/post_effect_sections.h"

#include "App/app/home/post_processing/sidebar/post_sidebar_rows.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_inline_notice.h"
#include "App/ui/platform/widgets/app_toggle_row.h"
#include "App/ui/platform/widgets/platform_switch.h"

#include <QVBoxLayout>

#include <cmath>

namespace pelorin::app {

namespace {

QVBoxLayout* columnOf(QWidget* w) {
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

QString oneDecimalTimes(double v) { return QString::number(v, 'f', 1) + "x"; }

// Adapts a callback without arguments to the slider's release handler, which passes the value. The
// result can be called even when f is empty.
std::function<void(double)> releaseOnly(const std::function<void()>& f) {
    return [f](double) {
        if (f) f();
    };
}

}  // namespace

QString gainText(const AppLocalizations& l10n, double db) {
    const long whole = std::lround(db);
    if (whole == 0) return l10n.text("exportFlow.gainOff");
    return "+" + QString::number(whole) + "dB";
}

// ---- cursor

PostCursorSection::PostCursorSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks,
                                     QWidget* parent)
    : QWidget(parent), callbacks_(callbacks) {
    setObjectName(QStringLiteral("post_cursor_section"));
    auto* column = columnOf(this);
    toggle_ = new ui::AppToggleRow(l10n.text("edit.showCursor"), l10n.text("edit.toggleCursor"), true, {}, this);
    nameControl(toggle_->toggle(), "post_show_cursor_switch", l10n.text("edit.showCursor"));
    column->addWidget(toggle_);
    missing_ = new ui::AppInlineNotice(l10n.text("edit.cursorMissing"), ui::AppInlineNoticeVariant::warning, this);
    missing_->setObjectName(QStringLiteral("post_cursor_missing_notice"));
    column->addWidget(missing_);
    // The span of 2.5 divided by 25 is 0.1, which matches the one decimal in the label.
    size_ = new SidebarSlider(l10n.text("edit.cursorSize"), {0.5, 3.0, 25}, oneDecimalTimes, "post_cursor_size_slider",
                              this);
    column->addWidget(size_);
}

void PostCursorSection::showValues(const PostSidebarValues& v) {
    // Without cursor data the switch shows off even if showCursor is set; the stored choice itself
    // is not changed.
    toggle_->setValue(v.showCursor && v.cursorAvailable);
    toggle_->setOnChanged(v.cursorAvailable ? callbacks_.setShowCursor : std::function<void(bool)>());
    missing_->setVisible(!v.cursorAvailable);
    const bool sized = v.showCursor && v.cursorAvailable;
    // The size is offered only while a cursor is really drawn, so it hides both when the cursor is
    // off and when its data is missing.
    size_->setVisible(sized);
    size_->showValue(v.cursorSize, callbacks_.setCursorSize, releaseOnly(callbacks_.cursorSizeReleased));
}

// ---- zoom

PostZoomSection::PostZoomSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(callbacks) {
    setObjectName(QStringLiteral("post_zoom_section"));
    auto* column = columnOf(this);
    toggle_ = new ui::AppToggleRow(l10n.text("edit.zoomEffect"), l10n.text("edit.manageZoom"), true, {}, this);
    nameControl(toggle_->toggle(), "post_zoom_switch", l10n.text("edit.zoomEffect"));
    column->addWidget(toggle_);
    intensity_ = new SidebarSlider(l10n.text("edit.intensity"), {1.0, 3.0, 20}, oneDecimalTimes,
                                   "post_zoom_intensity_slider", this);
    column->addWidget(intensity_);
}

void PostZoomSection::showValues(const PostSidebarValues& v) {
    // There is no separate on/off value: a factor of 1.0 is "off". Moving the intensity down to
    // 1.0 therefore turns the switch off and hides the slider the next time values are shown.
    const bool on = v.zoomFactor > 1.0;
    toggle_->setValue(on);
    if (v.isEditingLocked) toggle_->setOnChanged({});
    else
        toggle_->setOnChanged([this](bool enable) {
            // Switching on starts at 1.5 and not at an earlier factor; switching off goes back to
            // 1.0.
            if (callbacks_.setZoomFactor) callbacks_.setZoomFactor(enable ? 1.5 : 1.0);
            // A switch has no drag to let go of, so the release is sent right after the change,
            // giving the same order of calls as the slider.
            if (callbacks_.zoomReleased) callbacks_.zoomReleased();
        });
    intensity_->setVisible(on);
    intensity_->showValue(v.zoomFactor, v.isEditingLocked ? nullptr : callbacks_.setZoomFactor,
                          releaseOnly(callbacks_.zoomReleased));
}

// ---- audio

PostAudioSection::PostAudioSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks,
                                   QWidget* parent)
    : QWidget(parent), callbacks_(callbacks) {
    setObjectName(QStringLiteral("post_audio_section"));
    auto* column = columnOf(this);
    volume_ = new SidebarSlider(l10n.text("edit.volume"), {0, 100, 100},
                                [](double v) { return QString::number(std::lround(v)) + "%"; },
                                "post_audio_volume_slider", this);
    column->addWidget(volume_);
    // The formatter keeps a reference to the texts, so they must live as long as the slider.
    gain_ = new SidebarSlider(l10n.text("edit.audioGain"), {0, 24, 24}, [&l10n](double v) { return gainText(l10n, v); },
                              "post_audio_gain_slider", this);
    column->addWidget(gain_);
    noAudio_ = new ui::AppInlineNotice(l10n.text("edit.noMicTrack"), ui::AppInlineNoticeVariant::info, this);
    noAudio_->setObjectName(QStringLiteral("post_no_audio_notice"));
    column->addWidget(noAudio_);
}

// Without an audio track the sliders stay visible and still show their values, but get empty
// handlers, and the notice below tells why.
void PostAudioSection::showValues(const PostSidebarValues& v) {
    using Set = std::function<void(double)>;
    // The release callbacks here take the value themselves, so releaseOnly is not needed as it is
    // for cursor and zoom.
    volume_->showValue(v.audioVolumePercent, v.hasAudio ? callbacks_.setAudioVolume : Set(),
                       v.hasAudio ? callbacks_.audioVolumeReleased : Set());
    gain_->showValue(v.audioGainDb, v.hasAudio ? callbacks_.setAudioGain : Set(),
                     v.hasAudio ? callbacks_.audioGainReleased : Set());
    noAudio_->setVisible(!v.hasAudio);
}

// ---- export settings

PostExportSettingsSection::PostExportSettingsSection(const AppLocalizations& l10n,
                                                     const PostSidebarCallbacks& callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(callbacks) {
    setObjectName(QStringLiteral("post_export_settings_section"));
    auto* column = columnOf(this);
    toggle_ = new ui::AppToggleRow(l10n.text("edit.autoNormalize"), std::nullopt, false, {}, this);
    nameControl(toggle_->toggle(), "post_auto_normalize_switch", l10n.text("edit.autoNormalize"));
    column->addWidget(toggle_);
    // The label shows whole numbers, rounding halves away from zero: -14.3 reads "-14 dBFS" and
    // -14.5 reads "-15 dBFS". The 18 equals the span from -24 to -6, one per dB.
    target_ = new SidebarSlider(l10n.text("edit.targetLoudness"), {-24, -6, 18},
                                [](double v) { return QString::number(std::lround(v)) + " dBFS"; },
                                "post_target_loudness_slider", this);
    column->addWidget(target_);
}

void PostExportSettingsSection::showValues(const PostSidebarValues& v) {
    toggle_->setValue(v.autoNormalize);
    toggle_->setOnChanged(v.isEditingLocked ? std::function<void(bool)>() : callbacks_.setNormalizeOnExport);
    // The target matters only when loudness is normalized, so its slider hides with the switch
    // off; the value is still passed to it below and is current when it appears again.
    target_->setVisible(v.autoNormalize);
    target_->showValue(v.targetLoudnessDbfs, v.isEditingLocked ? nullptr : callbacks_.setTargetLoudness,
                       callbacks_.setTargetLoudness);
}

}  // namespace pelorin::app
