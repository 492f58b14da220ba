/*
 * Lays out the canvas controls in one column and, whenever new values arrive, sets both what they
 * show and what they call. The constructor only builds and names the widgets; their handlers are
 * attached in showValues. A user's change leaves through callbacks_, and the section keeps no copy
 * of the values itself. While editing is locked the controls still show their values, but no
 * setter is reached.
 */
#include "App/app/home/post_processing/sidebar/post_layout_section.h"

#include "App/app/home/post_processing/sidebar/post_sidebar_rows.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_segmented.h"
#include "App/ui/platform/widgets/platform_dropdown.h"

#include <QVBoxLayout>

#include <cmath>

namespace pelorin::app {

PostLayoutSection::PostLayoutSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks,
                                     QWidget* parent)
    : QWidget(parent), l10n_(l10n), callbacks_(callbacks) {
    setObjectName(QStringLiteral("post_layout_section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    aspect_ = new ui::PlatformDropdown;
    nameControl(aspect_, "post_canvas_aspect_dropdown", l10n.text("edit.canvasAspect"));
    column->addWidget(new ui::AppFormRow(l10n.text("edit.canvasAspect"), std::nullopt, aspect_, this));
    fit_ = new ui::AppSegmented;
    nameControl(fit_, "post_fit_mode_segmented", l10n.text("edit.fitMode"));
    fit_->setSegments({{l10n.text("edit.fit"), {}}, {l10n.text("edit.fill"), {}}}, false);
    column->addWidget(new ui::AppFormRow(l10n.text("edit.fitMode"), std::nullopt, fit_, this));
    column->addWidget(sidebarDivider(this));
    // The text is rounded to a whole number with halves going away from zero, so 12.4 reads "12%"
    // and 12.5 reads "13%".
    padding_ = new SidebarSlider(l10n.text("edit.padding"), {0, 100, 100},
                                 [](double v) { return QString::number(std::lround(v)) + "%"; }, "post_padding_slider",
                                 this);
    column->addWidget(padding_);
    corners_ = new SidebarSlider(l10n.text("edit.roundedCorners"), {0, 50, 50},
                                 [](double v) { return QString::number(std::lround(v)) + "px"; },
                                 "post_corner_radius_slider", this);
    column->addWidget(corners_);
}

void PostLayoutSection::showValues(const PostSidebarValues& v) {
    const bool locked = v.isEditingLocked;
    // Stays empty while locked, so the dropdown is bound without a handler.
    std::function<void(std::optional<LayoutPreset>)> onAspect;
    if (!locked)
        onAspect = [this](std::optional<LayoutPreset> p) {
            if (p && callbacks_.setLayoutPreset) callbacks_.setLayoutPreset(*p);
        };
    ui::bindDropdown<LayoutPreset>(aspect_,
                                   {{LayoutPreset::autoLayout, l10n_.text("edit.layout.auto")},
                                    {LayoutPreset::classic43, l10n_.text("edit.layout.classic43")},
                                    {LayoutPreset::square11, l10n_.text("edit.layout.square11")},
                                    {LayoutPreset::youtube169, l10n_.text("edit.layout.youtube169")},
                                    {LayoutPreset::reel916, l10n_.text("edit.layout.reel916")}},
                                   v.layoutPreset, onAspect);
    // Index 0 is fit and 1 is fill, following the order of setSegments in the constructor. The
    // press handler maps the index back the same way, so all three must change together.
    fit_->setSelectedIndex(v.fitMode == FitMode::fit ? 0 : 1);
    // The lock is captured by value; each showValues replaces the handler, and with it the lock
    // state it checks.
    fit_->setOnPressedIndex([this, locked](int i) {
        if (locked || !callbacks_.setFitMode) return;
        callbacks_.setFitMode(i == 0 ? FitMode::fit : FitMode::fill);
    });
    // The sliders report a release with a value, while the release callbacks take none, so this
    // adapter drops it. It copies f, because the returned function is called long after showValues
    // has ended.
    auto released = [](const std::function<void()>& f) -> std::function<void(double)> {
        return [f](double) {
            if (f) f();
        };
    };
    padding_->showValue(v.padding, locked ? nullptr : callbacks_.setPadding, released(callbacks_.paddingReleased));
    corners_->showValue(v.cornerRadius, locked ? nullptr : callbacks_.setCornerRadius,
                        released(callbacks_.cornerRadiusReleased));
}

}  // namespace pelorin::app
