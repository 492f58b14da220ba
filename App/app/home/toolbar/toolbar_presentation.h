#pragma once
// What the toolbar's status strip shows: the notice lane and the export lane.
#include "App/app/home/home_error_mapper.h"

#include <QString>

#include <functional>
#include <optional>

namespace pelorin::app {

enum class ToolbarMessageTone { info, success, warning, error };

struct ToolbarNoticePresentation {
    QString message;
    ToolbarMessageTone tone = ToolbarMessageTone::info;
    std::optional<ToolbarMessageAction> action;
    std::function<void()> onDismiss;

    // Same text, tone and action label (callbacks are not compared).
    bool sameAs(const ToolbarNoticePresentation& o) const {
        auto label = [](const ToolbarNoticePresentation& n) { return n.action ? std::optional(n.action->label) : std::nullopt; };
        return message == o.message && tone == o.tone && label(*this) == label(o);
    }
};

struct ToolbarExportStatusPresentation {
    std::optional<double> progress;
    bool cancelRequested = false;
    std::function<void()> onShowProgress;
};

// "Exporting..." alone, or followed by a space and the whole percentage of the clamped progress.
QString exportProgressText(const QString& exporting, std::optional<double> progress);

}  // namespace pelorin::app
