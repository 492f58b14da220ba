/*
 * Stateless helpers for the export flow: they build a file name, sort a native error into a span
 * status and read a progress number. Error sorting runs in a fixed order, with the cancellation
 * test first and the exact error codes after it. Text tests work on lower-cased copies, while
 * codes such as "FILE_NOT_FOUND" are compared as they stand.
 */
#include "App/core/export/flow/export_flow_rules.h"

#include "App/app/infrastructure/logging/log.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pelorin::app {

namespace {

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char, which a UTF-8 byte can be.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const std::string& haystack, const char* needle) { return haystack.find(needle) != std::string::npos; }

// The text of a channel error's details: a text as it is, anything else as JSON, none for null.
std::optional<std::string> detailsText(const engine::EncodableValue& details) {
    if (details.isNull()) return std::nullopt;
    if (auto s = details.asString()) return *s;
    // Serialising the whole value lets a cancellation word match inside a nested value or a key.
    return encodableToJson(details).dump();
}

}  // namespace

std::string defaultExportFileName(const std::string& formatText, const QDateTime& now, bool developmentBuild) {
    // The match is exact, so "GIF" in capitals gets the "Pelorin Export" name.
    const QString base = formatText == "gif" ? QStringLiteral("Pelorin Clip") : QStringLiteral("Pelorin Export");
    const QString name = developmentBuild ? base + now.toString(QStringLiteral("_yyyy-MM-dd_HH_mm"))
                                          : base + now.toString(QStringLiteral(" yyyy-MM-dd"));
    return name.toStdString();
}

bool isLikelyCancellationMessage(const std::optional<std::string>& text) {
    if (!text || text->empty()) return false;
    const std::string t = lower(*text);
    return contains(t, "cancel") || contains(t, "aborted") || contains(t, "interrupted") ||
           contains(t, "stopped by user");
}

bool isExportCancellation(const engine::ChannelError& error, bool cancelRequested) {
    return cancelRequested || isLikelyCancellationMessage(error.message) ||
           isLikelyCancellationMessage(detailsText(error.details)) || contains(lower(error.code), "cancel");
}

crashreport::SpanStatus statusForExportError(const engine::ChannelError& error, bool cancelRequested) {
    using crashreport::SpanStatus;
    // Must stay first: an "EXPORT_ERROR" whose message reads "aborted, no space" ends as
    // cancelled, not resourceExhausted.
    if (isExportCancellation(error, cancelRequested)) return SpanStatus::cancelled;
    if (error.code == "EXPORT_INPUT_MISSING" || error.code == "FILE_NOT_FOUND") return SpanStatus::notFound;
    if (error.code == "EXPORT_ERROR") {
        // A missing message becomes empty text, matches nothing and falls through to
        // internalError.
        const std::string m = lower(error.message.value_or(""));
        if (contains(m, "space") || contains(m, "storage") || contains(m, "no such file"))
            return SpanStatus::resourceExhausted;
    }
    return SpanStatus::internalError;
}

std::optional<double> exportProgressFraction(double reported) {
    if (!std::isfinite(reported) || reported < 0) return std::nullopt;
    // Exactly 1 stays a fraction and means complete, while 45 becomes 0.45 and 1.5 becomes 0.015.
    // A report of 250 becomes 2.5, which the clamp cuts to 1.
    if (reported > 1) reported /= 100.0;
    return std::clamp(reported, 0.0, 1.0);
}

}  // namespace pelorin::app
