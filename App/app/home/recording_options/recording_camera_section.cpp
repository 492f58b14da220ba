/*
 * Builds the camera picker block once and afterwards only rewrites its state. The constructor
 * creates the spinner, picker row and placeholder, and apply() then derives their visibility, the
 * menu and the handlers from values_. New values enter through setValues(), which runs apply()
 * only when something differs. A pick goes out through the callbacks and leaves values_ alone, so
 * the owner has to answer with new values for the choice to be recorded here.
 */
#include "App/app/home/recording_options/recording_camera_section.h"

#include "App/app/home/recording_options/options_icons.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_section.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"

#include <QVBoxLayout>

namespace pelorin::app {

RecordingCameraSection::RecordingCameraSection(RecordingCameraValues values, RecordingCameraCallbacks callbacks,
                                               QWidget* parent)
    : QWidget(parent), values_(std::move(values)), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("recording_camera_section"));
    refresh_ = refreshButton(QStringLiteral("camera_refresh_button"), QString());
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    spinner_ = new ProgressSpinner(body);
    column->addWidget(spinner_);
    picker_ = optionsDropdown(QStringLiteral("camera_device_picker"), optionsText(this, "camera.device"));
    pickerRow_ = optionsFormRow(QStringLiteral("camera_device_picker"), optionsText(this, "camera.device"), picker_);
    column->addWidget(pickerRow_);

    placeholder_ = new QWidget(body);
    placeholder_->setObjectName(QStringLiteral("camera_placeholder"));
    auto* pl = new QVBoxLayout(placeholder_);
    pl->setContentsMargins(0, 16, 0, 0);
    pl->setSpacing(8);
    auto* icon = new GlyphView(optionsIcon(OptionsGlyph::cameraOff), 48, [](const ui::ThemeData& t) {
        QColor c = t.colorScheme.onSurface;
        c.setAlphaF(0.38);
        return c;
    });
    pl->addWidget(icon, 0, Qt::AlignHCenter);
    auto* hint = new ui::StyledLabel(optionsText(this, "camera.selectToConfigure"), &ui::AppSidebarTokens::helperStyle,
                                     ui::StyledLabel::Lines::wrap, placeholder_);
    hint->setObjectName(QStringLiteral("camera_placeholder_hint"));
    hint->setAlignment(Qt::AlignHCenter);
    pl->addWidget(hint);
    column->addWidget(placeholder_);

    auto* section = new ui::AppSection(optionsText(this, "sidebar.camera"), body, this, refresh_);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(section);
    // Called directly, because setValues() would return early for the values the initializer list
    // has already stored.
    apply();
}

void RecordingCameraSection::setValues(const RecordingCameraValues& values) {
    if (values == values_) return;
    values_ = values;
    apply();
}

void RecordingCameraSection::apply() {
    const auto& v = values_;
    refresh_->setTooltipText(v.refreshTooltip);
    // While the list loads or a recording runs the button gets an empty handler, so a press cannot
    // reach the owner's refresh. The handler is set again on every apply(), which brings it back
    // once both flags are false.
    refresh_->setOnPressed(v.loading || v.isRecording ? std::function<void()>() : callbacks_.refresh);
    spinner_->setVisible(v.loading);
    pickerRow_->setVisible(!v.loading);
    std::vector<ui::PlatformMenuItem<std::string>> items;
    for (const auto& c : v.cams) items.push_back({c.id, QString::fromStdString(c.name)});
    std::function<void(std::optional<std::string>)> onPicked;
    // onPicked stays empty during a recording, and also when the owner gave no cameraChanged,
    // since calling an empty std::function throws. The lambda holds its own copy of the callback
    // and needs nothing from this section.
    if (!v.isRecording && callbacks_.cameraChanged)
        onPicked = [f = callbacks_.cameraChanged](std::optional<std::string> id) {
            // An empty pick is dropped, so the picker never reports that a camera was cleared.
            if (id) f(*id);
        };
    applyDropdown<std::string>(picker_, pickerState_, std::move(items), v.selectedId, std::move(onPicked));
    // Depends on the id alone, not on the list or on loading: with id "a" and no cameras listed
    // the placeholder stays hidden.
    placeholder_->setVisible(!v.selectedId.has_value());
}

}  // namespace pelorin::app
