/*
 * Wraps a segmented control so that callers deal in overlay modes instead of segment indexes. A
 * press is mapped through kModes and reported, while setMode() goes the other way and casts the
 * mode to an index.
 */
#include "App/app/home/recording_options/overlay_segmented.h"

#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_segmented.h"

#include <QHBoxLayout>

namespace pelorin::app {

namespace {
// The order must match both the labels in retranslate() and the numeric values of OverlayMode,
// which have to be 0, 1 and 2, because the selected index is a plain cast.
constexpr OverlayMode kModes[] = {OverlayMode::off, OverlayMode::whileRecording, OverlayMode::alwaysOn};
constexpr const char* kSuffixes[] = {"_off", "_while_recording", "_always_on"};
}  // namespace

OverlaySegmented::OverlaySegmented(const QString& id, OverlayMode mode, std::function<void(OverlayMode)> onChanged,
                                   QWidget* parent)
    : QWidget(parent), mode_(mode), onChanged_(std::move(onChanged)) {
    setObjectName(id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    segmented_ = new ui::AppSegmented(this);
    // Fits the sidebar in every language: segments as wide as their labels share the box.
    segmented_->setSizedToLabels(true);
    segmented_->setMinimumWidth(kMinWidth);
    segmented_->setMaximumWidth(kMaxWidth);
    row->addWidget(segmented_, 1);
    // Comes before the loop below, which names the segments that this call sets up.
    retranslate();
    for (int i = 0; i < 3; ++i) segmented_->segment(i)->setObjectName(id + QLatin1String(kSuffixes[i]));
    segmented_->setOnPressedIndex([this](int i) {
        if (i >= 0 && i < 3 && onChanged_) onChanged_(kModes[i]);
    });
    setMode(mode);
}

QSize OverlaySegmented::sizeHint() const { return {kMaxWidth, segmented_->sizeHint().height()}; }

void OverlaySegmented::retranslate() {
    const auto& l10n = PlatformApp::l10nOf(this);
    segmented_->setSegments({{l10n.text("overlay.off"), {}},
                             {l10n.text("overlay.whileRecording"), {}},
                             {l10n.text("overlay.alwaysOn"), {}}},
                            false);
    segmented_->setSelectedIndex(static_cast<int>(mode_));
}

void OverlaySegmented::setMode(OverlayMode mode) {
    // Called on every change of the sidebar's values, levels included: the same mode repaints nothing.
    if (mode == mode_ && segmented_->selectedIndex() == static_cast<int>(mode)) return;
    // Also reached with an unchanged mode when the control's own index differs from it, which puts
    // the selection back.
    mode_ = mode;
    segmented_->setSelectedIndex(static_cast<int>(mode));
}

}  // namespace pelorin::app
