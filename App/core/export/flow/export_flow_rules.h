#pragma once
// The export flow's pure rules: the proposed file name, which errors count as a cancellation,
// the trace status an export error ends with, and how a progress report is read.
#include "Engine/ChannelError.h"
#include "Frameworks/CrashReport/CrashReportClient.h"

#include <QDateTime>

#include <optional>
#include <string>

namespace pelorin::app {

// "Pelorin Clip" for "gif", else "Pelorin Export"; a release build adds " yyyy-MM-dd", a
// development build "_yyyy-MM-dd_HH_mm".
std::string defaultExportFileName(const std::string& formatText, const QDateTime& now, bool developmentBuild);

// A non-empty text that, lower-cased, mentions "cancel", "aborted", "interrupted" or
// "stopped by user".
bool isLikelyCancellationMessage(const std::optional<std::string>& text);

// A native error that ends the export as cancelled: a cancel was requested, its message or
// details read as a cancellation, or its code mentions "cancel".
bool isExportCancellation(const engine::ChannelError& error, bool cancelRequested);

// cancelled; not_found for a missing input; resource_exhausted for an "EXPORT_ERROR" about space,
// storage or a missing file; internal_error otherwise.
crashreport::SpanStatus statusForExportError(const engine::ChannelError& error, bool cancelRequested);

// A progress report as a fraction 0..1: NaN, infinite and negative values are dropped and values
// above 1 are percentages.
std::optional<double> exportProgressFraction(double reported);

}  // namespace pelorin::app
