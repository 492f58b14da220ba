/*
 * Turns the loosely typed diagnostics map from the native side into optional fields and writes
 * them back as JSON, adding the best free-space figure. It also brings backend names and byte
 * counts into the form used for tags. A number that cannot be read becomes absent, not zero.
 */
#include "App/app/infrastructure/observability/capture_diagnostics.h"

#include "App/app/infrastructure/logging/log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace pelorin::app {

using engine::EncodableValue;

namespace {

std::string trim(std::string s) {
    // The unsigned char parameter matters: isspace is undefined for negative values, which plain
    // char can give for bytes above 127.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::optional<int64_t> wholeNumber(const EncodableValue* v) {
    if (!v || v->isNull()) return std::nullopt;
    if (auto i = v->asInt()) return *i;
    if (auto d = v->getIf<double>()) {
        // The limit lies just under the int64_t maximum of about 9.223e18, because converting a
        // double outside the range is undefined.
        if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
        return int64_t(std::trunc(*d));
    }
    std::string text = trim(encodableText(*v));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll reports overflow through errno and never clears it, so a stale value would reject
    // good text. The end check demands that all of it was used: "60" gives 60, "60fps" gives
    // nothing.
    errno = 0;
    long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return int64_t(n);
}

}  // namespace

CaptureDiagnostics CaptureDiagnostics::fromMap(const EncodableValue& map) {
    CaptureDiagnostics d;
    if (!map.asMap()) return d;
    if (auto b = map.find("backend"); b && !b->isNull()) d.backend = encodableText(*b);
    d.captureFps = wholeNumber(map.find("captureFps"));
    d.recordingsFreeBytes = wholeNumber(map.find("recordingsFreeBytes"));
    d.saveFolderFreeBytes = wholeNumber(map.find("saveFolderFreeBytes"));
    return d;
}

nlohmann::ordered_json CaptureDiagnostics::toMap() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (backend) j["backend"] = *backend;
    if (captureFps) j["captureFps"] = *captureFps;
    if (recordingsFreeBytes) j["recordingsFreeBytes"] = *recordingsFreeBytes;
    if (saveFolderFreeBytes) j["saveFolderFreeBytes"] = *saveFolderFreeBytes;
    // Derived on output only; fromMap does not read this key back.
    if (auto best = freeSpace()) j["bestFreeBytes"] = *best;
    return j;
}

bool CaptureDiagnostics::isEmpty() const {
    // A backend of only blanks counts as absent, while a number that is present counts even when
    // it is zero.
    return (!backend || trim(*backend).empty()) && !captureFps && !recordingsFreeBytes && !saveFolderFreeBytes;
}

std::string normalizedBackend(const std::optional<std::string>& backend) {
    std::string trimmed = trim(backend.value_or(""));
    std::string lower = trimmed;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.empty()) return "unknown";
    // Matching is by substring on the lowered text, so " SCK v2 " becomes "screencapturekit". A
    // name that matches nothing is returned trimmed but in its own letter case.
    if (lower.find("screencapturekit") != std::string::npos || lower.find("sck") != std::string::npos)
        return "screencapturekit";
    if (lower.find("avfoundation") != std::string::npos) return "avfoundation";
    return trimmed;
}

std::optional<std::string> mibTag(const std::optional<int64_t>& bytes) {
    if (!bytes || *bytes < 0) return std::nullopt;
    // 1572864 bytes are 1.5 MiB; adding 0.5 and taking the floor gives "2". Anything under 524288
    // bytes gives "0".
    return std::to_string(int64_t(std::floor(double(*bytes) / 1048576.0 + 0.5)));
}

}  // namespace pelorin::app
