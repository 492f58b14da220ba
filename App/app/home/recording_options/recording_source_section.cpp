/*
 * Shows the target picker and, below it, one panel for the current mode, both filled from a
 * snapshot of values. setValues is the way in for changes: it stores the snapshot, re-applies the
 * picker, swaps the panel if the mode differs from shownMode_, and then updates whichever panel
 * sits in the slot. Panels are built without data and read the section's values and callbacks on
 * update, so a build has to be followed by updateModePanel. User choices leave through the
 * callbacks alone; nothing here writes values_ in response.
 */
#include "App/app/home/recording_options/recording_source_section.h"

#include "App/app/home/recording_options/options_icons.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_section.h"
#include "App/ui/platform/widgets/app_sidebar_tokens.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin::app {

namespace {

// Cuts toward zero instead of rounding: 1919.9 gives "1919" and -0.5 gives "0".
QString trunc(double v) { return QString::number(static_cast<long long>(v)); }

QString scaleText(double scale) {
    QString s = QString::number(scale, 'g', 12);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) s += QLatin1String(".0");
    return s;
}

// The layout installs itself on the widget, so callers reach it later through layout(). With a
// null parent the caller has to hand the widget on to an owner.
QWidget* column(QWidget* parent, int top = 0, int spacing = 8) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, top, 0, 0);
    l->setSpacing(spacing);
    return w;
}

using IdRows = std::vector<ui::PlatformMenuItem<std::optional<int64_t>>>;

// Fills a picker of ids (its first row stands for none); a choice reaches `changed` only while
// not recording.
void applyIdPicker(ui::PlatformDropdown* picker, std::optional<DropdownState<std::optional<int64_t>>>& state,
                   IdRows rows, std::optional<int64_t> selected, bool isRecording,
                   const std::function<void(std::optional<int64_t>)>& changed) {
    // Staying empty is what disables the picker: applyDropdown keeps the handler's presence in its
    // state, so a recording that starts or stops rebinds the picker even when its rows are the
    // same.
    std::function<void(std::optional<std::optional<int64_t>>)> onChanged;
    // The outer optional says whether there is a choice at all, the inner one is the id of the
    // row. No choice and the "none" row both reach the callback as nullopt. The callback is copied
    // into the handler, which outlives this call's reference.
    if (!isRecording && changed)
        onChanged = [f = changed](std::optional<std::optional<int64_t>> id) { f(id ? *id : std::nullopt); };
    // The selection is wrapped once more so that "none" is itself a value to search for. A null
    // selection becomes an engaged optional holding nullopt, which matches the first row and gives
    // index 0; passed unwrapped as an empty outer optional it would match no row and leave -1.
    applyDropdown<std::optional<int64_t>>(picker, state, std::move(rows),
                                          std::optional<std::optional<int64_t>>(selected), std::move(onChanged));
}

}  // namespace

// --- mode panels -------------------------------------------------------------------------

class RecordingSourceSection::DisplayPanel : public QWidget {
public:
    // The owner is not passed on as the Qt parent: the panel starts without one and is handed to
    // the slot by the caller. Texts are therefore looked up at the owner, not at this panel.
    DisplayPanel(RecordingSourceSection* owner) : owner_(owner) {
        setObjectName(QStringLiteral("source_display_section"));
        // The tooltip starts empty because it is part of the values and arrives with the first
        // update().
        refresh_ = refreshButton(QStringLiteral("source_refresh_displays_button"), QString());
        auto* body = column(nullptr);
        picker_ = optionsDropdown(QStringLiteral("source_display_picker"), optionsText(owner, "source.screenToRecord"));
        body->layout()->addWidget(
            optionsFormRow(QStringLiteral("source_display_picker"), optionsText(owner, "source.screenToRecord"), picker_));
        auto* section = new ui::AppSection(optionsText(owner, "sidebar.display"), body, this, refresh_);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(section);
    }
    void update(const RecordingSourceValues& v) {
        const auto& cb = owner_->callbacks_;
        refresh_->setTooltipText(v.refreshDisplaysTooltip);
        // Evaluated anew on each update, so the handler goes away when a recording starts and
        // comes back when it ends.
        refresh_->setOnPressed(owner_->unlessRecording(cb.refreshDisplays));
        // The row without an id comes first; it is also what shows when the selected display is
        // not in the list.
        IdRows items{{std::nullopt, optionsText(owner_, "source.mainDisplay")}};
        for (const auto& d : v.displays) items.push_back({d.id, displayLabel(d)});
        applyIdPicker(picker_, state_, std::move(items), effectiveDisplayId(v), v.isRecording, cb.displayChanged);
    }

private:
    RecordingSourceSection* owner_;
    ui::AppIconButton* refresh_;
    ui::PlatformDropdown* picker_;
    // Has the same lifetime as picker_. A rebuilt panel starts with no state, so its first update
    // binds the new picker whatever the previous panel showed.
    std::optional<DropdownState<std::optional<int64_t>>> state_;
};

class RecordingSourceSection::WindowPanel : public QWidget {
public:
    WindowPanel(RecordingSourceSection* owner) : owner_(owner) {
        setObjectName(QStringLiteral("source_window_section"));
        refresh_ = refreshButton(QStringLiteral("source_refresh_windows_button"),
                                 optionsText(owner, "source.refreshWindows"));
        auto* body = column(nullptr);
        picker_ = optionsDropdown(QStringLiteral("source_window_picker"), optionsText(owner, "source.appWindowLabel"));
        // No visible row label, since the section heading already carries the same text; the
        // picker still has it as its accessible name.
        body->layout()->addWidget(optionsFormRow(QStringLiteral("source_window_picker"), std::nullopt, picker_));
        auto* section = new ui::AppSection(optionsText(owner, "source.appWindowLabel"), body, this, refresh_);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(section);
    }
    void update(const RecordingSourceValues& v) {
        const auto& cb = owner_->callbacks_;
        refresh_->setOnPressed(owner_->unlessRecording(cb.refreshWindows));
        IdRows items{{std::nullopt, optionsText(owner_, "source.selectWindow")}};
        for (const auto& w : v.windows) items.push_back({w.windowId, w.label()});
        // The list decides what is shown: with windows 5 and 7 listed and 9 selected,
        // effectiveWindowId gives none and the "select a window" row is current, while the values
        // keep 9.
        applyIdPicker(picker_, state_, std::move(items), effectiveWindowId(v), v.isRecording, cb.windowChanged);
    }

private:
    RecordingSourceSection* owner_;
    ui::AppIconButton* refresh_;
    ui::PlatformDropdown* picker_;
    std::optional<DropdownState<std::optional<int64_t>>> state_;
};

// One instance serves both states, with and without an area. update() switches between them by
// relabelling the first button and showing or hiding the other two, so setting or clearing an area
// needs no new panel.
class RecordingSourceSection::AreaPanel : public QWidget {
public:
    AreaPanel(RecordingSourceSection* owner) : owner_(owner) {
        setObjectName(QStringLiteral("source_area_section"));
        body_ = column(nullptr, 0, 8);
        auto* help = new ui::StyledLabel(optionsText(owner, "source.areaHelp"), &ui::AppSidebarTokens::helperStyle,
                                         ui::StyledLabel::Lines::wrap, body_);
        help->setObjectName(QStringLiteral("source_area_help"));
        body_->layout()->addWidget(help);
        buttons_ = new QWidget(body_);
        auto* row = new QHBoxLayout(buttons_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // Gets no object name here, because update() gives it one that depends on whether an area
        // is set.
        pick_ = new ui::AppButton(optionsText(owner, "source.pickArea"), {}, buttons_);
        pick_->setAppIcon(optionsIcon(OptionsGlyph::crop));
        reveal_ = new ui::AppButton(optionsText(owner, "options.reveal"), {}, buttons_, ui::AppButtonVariant::secondary);
        reveal_->setObjectName(QStringLiteral("source_reveal_area_button"));
        reveal_->setAccessibleName(reveal_->label());
        reveal_->setAppIcon(optionsIcon(OptionsGlyph::eye));
        clear_ = new ui::AppButton(optionsText(owner, "options.clearArea"), {}, buttons_, ui::AppButtonVariant::secondary);
        clear_->setObjectName(QStringLiteral("source_clear_area_button"));
        clear_->setAccessibleName(clear_->label());
        clear_->setAppIcon(optionsIcon(OptionsGlyph::clear));
        row->addWidget(pick_);
        row->addWidget(reveal_);
        row->addWidget(clear_);
        row->addStretch(1);
        body_->layout()->addWidget(buttons_);
        summary_ = new ui::StyledLabel(QString(), &ui::AppSidebarTokens::helperStyle, ui::StyledLabel::Lines::wrap, body_);
        summary_->setObjectName(QStringLiteral("source_area_summary"));
        // addSpacing belongs to the box layout classes, not to QLayout. The cast holds because
        // column() installs a QVBoxLayout.
        static_cast<QVBoxLayout*>(body_->layout())->addSpacing(4);
        body_->layout()->addWidget(summary_);
        auto* section = new ui::AppSection(optionsText(owner, "source.area"), body_, this);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 24, 0, 0);
        l->addWidget(section);
    }
    void update(const RecordingSourceValues& v) {
        const auto& cb = owner_->callbacks_;
        const bool hasArea = v.areaRect.has_value();
        // The name follows the state along with the label, so code that finds this button by name
        // has to know whether an area is set.
        pick_->setObjectName(hasArea ? QStringLiteral("source_change_area_button") : QStringLiteral("source_pick_area_button"));
        pick_->setLabel(optionsText(owner_, hasArea ? "source.changeArea" : "source.pickArea"));
        pick_->setAccessibleName(pick_->label());
        // Expands only while it is the sole visible button; with an area set it shares the row
        // with reveal and clear.
        pick_->setExpand(!hasArea);
        pick_->setOnPressed(owner_->unlessRecording(cb.pickArea));
        reveal_->setVisible(hasArea);
        // Passed on unwrapped, so revealing the area stays possible during a recording, unlike
        // picking or clearing it.
        reveal_->setOnPressed(cb.revealArea);
        clear_->setVisible(hasArea);
        clear_->setOnPressed(owner_->unlessRecording(cb.clearArea));
        if (hasArea) {
            // A function of the theme rather than a fixed style, so the primary colour comes from
            // the theme it is called with.
            summary_->setStyleFn([](const ui::ThemeData& t) {
                return ui::AppSidebarTokens::helperStyle(t).withColour(t.colorScheme.primary).withWeight(600);
            });
            summary_->setFullText(areaSummary(owner_, v.areaDisplayId, *v.areaRect));
        } else {
            // The label is reused, so the emphasis given to a set area has to be taken back when
            // the area is cleared.
            summary_->setStyleFn(&ui::AppSidebarTokens::helperStyle);
            summary_->setFullText(optionsText(owner_, "source.noArea"));
        }
    }

private:
    RecordingSourceSection* owner_;
    QWidget* body_;
    QWidget* buttons_;
    ui::AppButton* pick_;
    ui::AppButton* reveal_;
    ui::AppButton* clear_;
    ui::StyledLabel* summary_;
};

// --- section -----------------------------------------------------------------------------

RecordingSourceSection::RecordingSourceSection(RecordingSourceValues values, RecordingSourceCallbacks callbacks,
                                               QWidget* parent)
    : QWidget(parent), values_(std::move(values)), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("recording_source_section"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    targetPicker_ = optionsDropdown(QStringLiteral("source_target_picker"), optionsText(this, "source.recordTarget"));
    l->addWidget(optionsFormRow(QStringLiteral("source_target_picker"), optionsText(this, "source.recordTarget"),
                                targetPicker_));
    modeSlot_ = new AnimatedSlot(kModeAnimationMs, this);
    modeSlot_->setObjectName(QStringLiteral("source_mode_slot"));
    modeSlot_->setEasing(QEasingCurve::InOutCubic, QEasingCurve::InOutCubic);
    l->addWidget(modeSlot_);
    applyTargetPicker();
    shownMode_ = values_.targetMode;
    // The first panel appears without animation. It must be in the slot before updateModePanel(),
    // which finds its target through the slot's child.
    modeSlot_->setChild(buildModePanel(), false);
    updateModePanel();
}

void RecordingSourceSection::setValues(const RecordingSourceValues& values) {
    // The callbacks are fixed at construction, so equal values leave nothing to redo.
    if (values == values_) return;
    values_ = values;
    applyTargetPicker();
    // While the mode stays the same the panel and its picker are kept and only updated. A new mode
    // replaces them with animation, and the update below then fills the new panel.
    if (shownMode_ != values_.targetMode) {
        shownMode_ = values_.targetMode;
        modeSlot_->setChild(buildModePanel(), true);
    }
    updateModePanel();
}

void RecordingSourceSection::applyTargetPicker() {
    std::vector<ui::PlatformMenuItem<DisplayTargetMode>> items{
        {DisplayTargetMode::explicitId, optionsText(this, "source.chosenScreen")},
        {DisplayTargetMode::singleAppWindow, optionsText(this, "source.appWindow")},
        {DisplayTargetMode::areaRecording, optionsText(this, "source.area")},
        {DisplayTargetMode::mouseAtStart, optionsText(this, "source.mouseAtStart")},
    };
    std::function<void(std::optional<DisplayTargetMode>)> onChanged;
    // A target mode has no "none", so an empty choice is dropped instead of being passed on.
    if (!values_.isRecording && callbacks_.targetModeChanged)
        onChanged = [f = callbacks_.targetModeChanged](std::optional<DisplayTargetMode> m) {
            if (m) f(*m);
        };
    applyDropdown<DisplayTargetMode>(targetPicker_, targetState_, std::move(items), values_.targetMode,
                                     std::move(onChanged));
}

// Modes without a case, such as mouseAtStart, need no further choice and return null, which leaves
// the slot without a panel.
QWidget* RecordingSourceSection::buildModePanel() {
    switch (values_.targetMode) {
    case DisplayTargetMode::explicitId: return new DisplayPanel(this);
    case DisplayTargetMode::singleAppWindow: return new WindowPanel(this);
    case DisplayTargetMode::areaRecording: return new AreaPanel(this);
    default: return nullptr;
    }
}

// A cast of a null child gives null, so an empty slot falls through all three tests. The panels
// have no Q_OBJECT macro, hence dynamic_cast rather than qobject_cast.
void RecordingSourceSection::updateModePanel() {
    QWidget* panel = modeSlot_->child();
    if (auto* d = dynamic_cast<DisplayPanel*>(panel)) d->update(values_);
    else if (auto* w = dynamic_cast<WindowPanel*>(panel)) w->update(values_);
    else if (auto* a = dynamic_cast<AreaPanel*>(panel)) a->update(values_);
}

QString RecordingSourceSection::displayLabel(const DisplayInfo& d) {
    return QString::fromStdString(d.name) + QStringLiteral("  (") + trunc(d.width) + QChar(0x00D7) + trunc(d.height) +
           QStringLiteral(" @") + scaleText(d.scale) + QStringLiteral("x)");
}

// Each number is cut on its own after the subtraction: left 100.6 and right 1380.4 give a width of
// 1279.8, shown as 1279 at 100. The closing bracket is added here, so the translated
// "options.areaAt" text has to bring the opening one.
QString RecordingSourceSection::areaSummary(const QWidget* at, std::optional<int64_t> displayId, const QRectF& r) {
    const QString id = displayId ? QString::number(*displayId) : QStringLiteral("?");
    return optionsText(at, "source.displayN") + id + QStringLiteral(": ") + trunc(r.right() - r.left()) +
           QStringLiteral("x") + trunc(r.bottom() - r.top()) + optionsText(at, "options.areaAt") + trunc(r.left()) +
           QStringLiteral(", ") + trunc(r.top()) + QStringLiteral(")");
}

// A selection whose display has left the list counts as none for the view only. The stored id is
// not touched, so the choice shows again once the display is listed again.
std::optional<int64_t> RecordingSourceSection::effectiveDisplayId(const RecordingSourceValues& v) {
    if (!v.selectedDisplayId) return std::nullopt;
    const bool listed = std::any_of(v.displays.begin(), v.displays.end(),
                                    [&](const DisplayInfo& d) { return d.id == *v.selectedDisplayId; });
    return listed ? v.selectedDisplayId : std::nullopt;
}

// Same rule as for displays; an empty window list therefore gives none whatever is selected.
std::optional<int64_t> RecordingSourceSection::effectiveWindowId(const RecordingSourceValues& v) {
    if (!v.selectedWindowId) return std::nullopt;
    const bool listed = std::any_of(v.windows.begin(), v.windows.end(),
                                    [&](const AppWindowInfo& w) { return w.windowId == *v.selectedWindowId; });
    return listed ? v.selectedWindowId : std::nullopt;
}

}  // namespace pelorin::app
