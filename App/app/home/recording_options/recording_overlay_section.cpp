/*
 * Builds the overlay controls once in the constructor, then writes a complete snapshot of values
 * into them whenever a different one arrives. User edits leave through the stored callbacks and do
 * not touch values_, which changes only in setValues. From there apply updates each control, hides
 * the groups that the current mode, shape, glow, border or chroma key do not need, and builds the
 * slider labels with the static title functions. The two colour dialogs start from the colours in
 * the last snapshot.
 */
#include "App/app/home/recording_options/recording_overlay_section.h"

#include "App/app/home/recording_options/color_picker_dialog.h"
#include "App/app/home/recording_options/overlay_look_controls.h"
#include "App/app/home/recording_options/overlay_segmented.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/app_slider.h"
#include "App/ui/platform/widgets/app_slider_row.h"
#include "App/ui/platform/widgets/app_toggle_row.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelorin::app {

namespace {

// Drops the fraction toward zero, so a size of 219.9 reads 219.
QString truncated(double v) { return QString::number(static_cast<long long>(v)); }
// Rounds to the nearest whole. A product such as 0.29 * 100, which lands just under 29 in binary
// floating point, still reads 29.
QString rounded(double v) { return QString::number(static_cast<long long>(std::llround(v))); }

// Puts the child in a plain box with the given space above it. The layout makes the box the
// child's parent, while the box itself has no parent until the caller adds it to a layout. Hiding
// the box hides the child with it.
QWidget* spaced(QWidget* child, int top) {
    auto* box = new QWidget();
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, top, 0, 0);
    l->addWidget(child);
    return box;
}

}  // namespace

// Takes a fraction: 0.15 becomes 15%. The number follows the looked-up text directly, so any colon
// or space between the two has to be part of that text; the other titles work the same way.
QString RecordingOverlaySection::roundnessTitle(const QWidget* at, double r) {
    return optionsText(at, "camera.roundness") + truncated(r * 100) + QStringLiteral("%");
}
// The size is already in pixels, so unlike the fraction titles it is not multiplied by 100.
QString RecordingOverlaySection::sizeTitle(const QWidget* at, double s) {
    return optionsText(at, "camera.size") + truncated(s) + QStringLiteral("px");
}
QString RecordingOverlaySection::opacityTitle(const QWidget* at, double o) {
    return optionsText(at, "camera.opacity") + rounded(o * 100) + QStringLiteral("%");
}
// Takes the stored fraction, not the percent that the glow slider works in: 0.7 gives 70%.
QString RecordingOverlaySection::glowTitle(const QWidget* at, double s) {
    return optionsText(at, "camera.glowStrength") + rounded(s * 100) + QStringLiteral("%");
}
// One decimal is enough to show the slider's half-pixel steps, such as 4.5. QString::number
// ignores the locale, so the decimal sign is a point in every language.
QString RecordingOverlaySection::borderWidthTitle(const QWidget* at, double w) {
    return optionsText(at, "camera.borderWidth") + QString::number(w, 'f', 1) + QStringLiteral(" px");
}
QString RecordingOverlaySection::toleranceTitle(const QWidget* at, double t) {
    return optionsText(at, "camera.keyTolerance") + truncated(t * 100) + QStringLiteral("%");
}

// Decides whether apply shows the roundness row. Circle and squircle give false, and so does a
// shape added to the enum later until it is listed here.
bool RecordingOverlaySection::shapeHasRoundness(OverlayShape s) {
    return s == OverlayShape::roundedRect || s == OverlayShape::square || s == OverlayShape::hexagon ||
           s == OverlayShape::star;
}

// Creates a slider together with its labelled row and returns both, the row as the result and the
// slider through the out pointer, because apply sets the label on one and the value on the other.
// The slider starts at min and means nothing until apply has run.
ui::AppSliderRow* RecordingOverlaySection::sliderRow(const QString& id, ui::AppSlider** slider, double min, double max,
                                                     int divisions, std::function<void(double)> onChanged) {
    *slider = new ui::AppSlider(min, {min, max, divisions}, std::move(onChanged));
    (*slider)->setObjectName(id);
    // The label stays empty here because it contains the current value; apply fills it in.
    auto* row = new ui::AppSliderRow(QString(), std::nullopt, *slider);
    row->setObjectName(id + QLatin1String("_row"));
    return row;
}

// Creates a switch row that starts off; apply sets the real state. The title is read once here,
// and apply does not renew it.
ui::AppToggleRow* RecordingOverlaySection::toggleRow(const QString& id, const char* titleId,
                                                     std::function<void(bool)> onChanged) {
    auto* row = new ui::AppToggleRow(optionsText(this, titleId), std::nullopt, false, std::move(onChanged));
    row->setObjectName(id + QLatin1String("_row"));
    // The plain id goes to the switch and the suffixed one to the row, so a lookup by name can
    // tell them apart.
    row->toggle()->setObjectName(id);
    row->toggle()->setAccessibleName(optionsText(this, titleId));
    return row;
}

// Creates every control and connects most callbacks directly. Shape and shadow are connected in
// apply, together with their menu items, and the two colour callbacks are read when a dialog
// opens.
RecordingOverlaySection::RecordingOverlaySection(RecordingOverlayValues values, RecordingOverlayCallbacks callbacks,
                                                 QWidget* parent)
    : QWidget(parent), values_(std::move(values)), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("recording_overlay_section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Refers to the member because the parameter of the same purpose has already been moved from
    // in the initialiser list.
    const auto& cb = callbacks_;

    visibility_ = new OverlaySegmented(QStringLiteral("overlay_visibility"), values_.mode, cb.mode, this);
    column->addWidget(optionsFormRow(QStringLiteral("overlay_visibility"), optionsText(this, "camera.visibility"), visibility_));
    hint_ = new FadingHint(QStringLiteral("overlay_visibility_hint"), 8, this);
    column->addWidget(hint_);

    // Holds everything below the visibility choice, so apply can hide it all with one call when
    // the mode is off.
    details_ = new QWidget(this);
    details_->setObjectName(QStringLiteral("overlay_details"));
    auto* d = new QVBoxLayout(details_);
    d->setContentsMargins(0, 0, 0, 0);
    d->setSpacing(12);
    d->addWidget(new SectionDivider(false, 4));

    shapePicker_ = optionsDropdown(QStringLiteral("overlay_shape_picker"), optionsText(this, "camera.shape"));
    d->addWidget(optionsFormRow(QStringLiteral("overlay_shape_picker"), optionsText(this, "camera.shape"), shapePicker_));
    // Runs from 0 to 0.4 in 20 divisions, so one step is 0.02. The limits have to agree with the
    // clamp in apply.
    roundnessRow_ = sliderRow(QStringLiteral("overlay_roundness_slider"), &roundness_, 0, 0.4, 20, cb.roundness);
    d->addWidget(roundnessRow_);
    // 280 pixels in 28 divisions make steps of 10 pixels.
    sizeRow_ = sliderRow(QStringLiteral("overlay_size_slider"), &size_, 120, 400, 28, cb.size);
    d->addWidget(sizeRow_);
    opacityRow_ = sliderRow(QStringLiteral("overlay_opacity_slider"), &opacity_, 0.3, 1, 14, cb.opacity);
    d->addWidget(opacityRow_);
    mirror_ = toggleRow(QStringLiteral("overlay_mirror_switch"), "camera.mirror", cb.mirror);
    d->addWidget(mirror_);
    d->addWidget(new SectionDivider(false, 4));
    glow_ = toggleRow(QStringLiteral("overlay_glow_switch"), "camera.glow", cb.glow);
    d->addWidget(glow_);
    std::function<void(double)> glowPercent;
    // The slider works in percent and the callback takes a fraction, so 70 is reported as 0.7.
    // Without a callback the wrapper stays empty, because a wrapper around an empty std::function
    // would throw when called.
    if (cb.glowStrength) glowPercent = [f = cb.glowStrength](double percent) { f(percent / 100.0); };
    glowStrengthRow_ = sliderRow(QStringLiteral("overlay_glow_strength_slider"), &glowStrength_, 10, 100, 90, glowPercent);
    glowStrengthBox_ = spaced(glowStrengthRow_, 0);
    d->addWidget(glowStrengthBox_);

    // Position: the custom-position line, then the corners.
    auto* position = new QWidget();
    auto* pl = new QVBoxLayout(position);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(8);
    customLine_ = new QWidget(position);
    // The fixed height keeps the line's space while its two labels are hidden, so the corners
    // below do not move when a custom position is set or cleared.
    customLine_->setFixedHeight(24);
    auto* line = new QHBoxLayout(customLine_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* pill = new ui::StyledLabel(optionsText(this, "camera.customPosition"),
                                     [](const ui::ThemeData& t) {
                                         return ui::AppSidebarTokens::helperStyle(t).withColour(t.colorScheme.primary).withWeight(600);
                                     },
                                     ui::StyledLabel::Lines::one, customLine_);
    // apply looks this label up by name and uses the result at once, so the name must be changed
    // in both places together. The same holds for the hint below.
    pill->setObjectName(QStringLiteral("overlay_custom_position_pill"));
    auto* dragged = new ui::StyledLabel(optionsText(this, "camera.draggedManually"), &ui::AppSidebarTokens::helperStyle,
                                        ui::StyledLabel::Lines::one, customLine_);
    dragged->setObjectName(QStringLiteral("overlay_custom_position_hint"));
    line->addWidget(pill);
    // The stretch gives the hint all the width that the pill leaves over.
    line->addWidget(dragged, 1);
    pl->addWidget(customLine_);
    corners_ = new CornerPicker(cb.position, position);
    pl->addWidget(corners_);
    d->addWidget(optionsFormRow(QStringLiteral("overlay_position"), optionsText(this, "camera.position"), position));

    shadowPicker_ = optionsDropdown(QStringLiteral("overlay_shadow_picker"), optionsText(this, "camera.shadow"));
    d->addWidget(optionsFormRow(QStringLiteral("overlay_shadow_picker"), optionsText(this, "camera.shadow"), shadowPicker_));

    swatches_ = new BorderSwatches(cb.border);
    d->addWidget(optionsFormRow(QStringLiteral("overlay_border"), optionsText(this, "camera.border"), swatches_));
    // Groups the colour button and the width slider, which apply hides together when there is no
    // border.
    borderExtras_ = new QWidget(details_);
    auto* bl = new QVBoxLayout(borderExtras_);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(12);
    auto* more = new ui::AppButton(optionsText(this, "camera.moreColors"), [this] { openBorderColorDialog(); }, nullptr,
                                   ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
    more->setObjectName(QStringLiteral("overlay_more_colors_button"));
    more->setAccessibleName(more->label());
    bl->addWidget(more, 0, Qt::AlignLeading);
    // 12 pixels in 24 divisions make steps of half a pixel.
    borderWidthRow_ = sliderRow(QStringLiteral("overlay_border_width_slider"), &borderWidth_, 0, 12, 24, cb.borderWidth);
    bl->addWidget(borderWidthRow_);
    d->addWidget(borderExtras_);

    d->addWidget(new SectionDivider(false, 4));
    chroma_ = toggleRow(QStringLiteral("overlay_chroma_key_switch"), "camera.chromaKey", cb.chromaKey);
    d->addWidget(chroma_);
    // Groups the tolerance and key colour controls, which apply shows only while the chroma key is
    // on.
    chromaExtras_ = new QWidget(details_);
    auto* cl = new QVBoxLayout(chromaExtras_);
    cl->setContentsMargins(0, 8, 0, 0);
    cl->setSpacing(12);
    toleranceRow_ = sliderRow(QStringLiteral("overlay_key_tolerance_slider"), &tolerance_, 0, 1, 20, cb.chromaStrength);
    cl->addWidget(toleranceRow_);
    auto* chromaControls = new QWidget();
    auto* cc = new QHBoxLayout(chromaControls);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->setSpacing(8);
    chromaSwatch_ = new ColourSwatch(chromaControls);
    chromaSwatch_->setObjectName(QStringLiteral("overlay_chroma_swatch"));
    chromaSwatch_->setAccessibleName(optionsText(this, "camera.chromaColor"));
    // The swatch and the button next to it open the same dialog.
    connect(chromaSwatch_, &QAbstractButton::clicked, this, [this] { openChromaColorDialog(); });
    auto* pick = new ui::AppButton(optionsText(this, "camera.pickChromaColor"), [this] { openChromaColorDialog(); },
                                   chromaControls, ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
    pick->setObjectName(QStringLiteral("overlay_pick_chroma_button"));
    pick->setAccessibleName(pick->label());
    cc->addWidget(chromaSwatch_);
    cc->addWidget(pick);
    cc->addStretch(1);
    cl->addWidget(optionsFormRow(QStringLiteral("overlay_chroma_color"), optionsText(this, "camera.chromaColor"),
                                 chromaControls, optionsText(this, "camera.targetColor")));
    d->addWidget(chromaExtras_);
    column->addWidget(details_);
    // Must come last: apply uses the control pointers set above, and it gives the sliders and
    // switches their first real values and labels.
    apply();
}

// Takes a new snapshot from the owner. An equal one is dropped before any control is touched, so
// frequent refreshes with nothing new cost one comparison.
void RecordingOverlaySection::setValues(const RecordingOverlayValues& values) {
    if (values == values_) return;
    values_ = values;
    apply();
}

// Writes values_ into the controls. It changes no stored value, so it can be run again at any time
// after the controls exist.
void RecordingOverlaySection::apply() {
    const auto& v = values_;
    const auto& cb = callbacks_;
    visibility_->setMode(v.mode);
    // The hint appears only when the overlay is set to wait for a recording and none is running;
    // in the other cases an empty optional is passed.
    hint_->setHint(v.mode == OverlayMode::whileRecording && !v.isRecording
                       ? std::optional<QString>(optionsText(this, "camera.appearsWhenRecording"))
                       : std::nullopt);
    details_->setVisible(v.mode != OverlayMode::off);
    // The hidden controls keep their old state while the mode is off. Leaving off changes the
    // mode, so the next snapshot differs from the stored one and the whole update below runs.
    if (v.mode == OverlayMode::off) return;

    std::vector<ui::PlatformMenuItem<OverlayShape>> shapes{
        {OverlayShape::squircle, optionsText(this, "camera.shape.squircle")},
        {OverlayShape::circle, optionsText(this, "camera.shape.circle")},
        {OverlayShape::roundedRect, optionsText(this, "camera.shape.roundedRect")},
        {OverlayShape::square, optionsText(this, "camera.shape.square")},
        {OverlayShape::hexagon, optionsText(this, "camera.shape.hexagon")},
        {OverlayShape::star, optionsText(this, "camera.shape.star")},
    };
    std::function<void(std::optional<OverlayShape>)> onShape;
    // The dropdown reports an optional; an empty choice is ignored rather than passed on. With no
    // owner callback the handler itself stays empty.
    if (cb.shape) onShape = [f = cb.shape](std::optional<OverlayShape> s) { if (s) f(*s); };
    applyDropdown<OverlayShape>(shapePicker_, shapeState_, std::move(shapes), v.shape, std::move(onShape));

    roundnessRow_->setVisible(shapeHasRoundness(v.shape));
    // The label shows the value as stored while the slider gets a clamped one: a stored 0.5 reads
    // 50% with the slider at 0.4.
    roundnessRow_->setLabel(roundnessTitle(this, v.roundness));
    roundness_->setValue(std::clamp(v.roundness, 0.0, 0.4));
    sizeRow_->setLabel(sizeTitle(this, v.size));
    size_->setValue(v.size);
    opacityRow_->setLabel(opacityTitle(this, v.opacity));
    opacity_->setValue(std::clamp(v.opacity, 0.3, 1.0));
    mirror_->setValue(v.mirror);
    glow_->setValue(v.glow);
    glowStrengthBox_->setVisible(v.glow);
    glowStrengthRow_->setLabel(glowTitle(this, v.glowStrength));
    // The reverse of the conversion in the constructor: 0.7 becomes 70. A stored 0.05 puts the
    // slider at its minimum of 10 although the label reads 5%.
    glowStrength_->setValue(std::clamp(v.glowStrength * 100, 10.0, 100.0));
    // Hides the two labels and not customLine_ itself, which would give up the reserved height.
    customLine_->findChild<QWidget*>(QStringLiteral("overlay_custom_position_pill"))->setVisible(v.customPosition);
    customLine_->findChild<QWidget*>(QStringLiteral("overlay_custom_position_hint"))->setVisible(v.customPosition);
    corners_->setPosition(v.position, v.customPosition);

    std::vector<ui::PlatformMenuItem<OverlayShadow>> shadows{
        {OverlayShadow::none, QStringLiteral("NONE")},
        {OverlayShadow::light, QStringLiteral("LIGHT")},
        {OverlayShadow::medium, QStringLiteral("MEDIUM")},
        {OverlayShadow::strong, QStringLiteral("STRONG")},
    };
    std::function<void(std::optional<OverlayShadow>)> onShadow;
    if (cb.shadow) onShadow = [f = cb.shadow](std::optional<OverlayShadow> s) { if (s) f(*s); };
    applyDropdown<OverlayShadow>(shadowPicker_, shadowState_, std::move(shadows), v.shadow, std::move(onShadow));

    swatches_->setBorder(v.border, v.borderColor);
    // Without a border neither its colour nor its width has an effect to adjust, so both controls
    // go.
    borderExtras_->setVisible(v.border != OverlayBorder::none);
    borderWidthRow_->setLabel(borderWidthTitle(this, v.borderWidth));
    borderWidth_->setValue(v.borderWidth);
    chroma_->setValue(v.chromaKey);
    chromaExtras_->setVisible(v.chromaKey);
    toleranceRow_->setLabel(toleranceTitle(this, v.chromaStrength));
    tolerance_->setValue(std::clamp(v.chromaStrength, 0.0, 1.0));
    chromaSwatch_->setColour(v.chromaColor);
}

// Starts from the stored border colour and hands over the owner's callback directly. Nothing is
// stored here; a new colour reaches the swatches with the next snapshot.
void RecordingOverlaySection::openBorderColorDialog() {
    showColorPickerDialog(this, values_.borderColor, callbacks_.borderColor, optionsText(this, "camera.pickBorderColor"));
}

void RecordingOverlaySection::openChromaColorDialog() {
    showColorPickerDialog(this, values_.chromaColor, callbacks_.chromaColor, optionsText(this, "camera.pickChromaColor"));
}

}  // namespace pelorin::app
