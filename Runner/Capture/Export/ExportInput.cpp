/*
 * Checks that a file can be exported as a movie and sets its duration from measured pictures.
 * readExportInput probes the container first, rejects still images and files without video, and
 * only then measures where the pictures end. Failures share one error code and differ only in
 * their description. clockText formats the times for the warning about a short movie.
 */
#include "Runner/Capture/Export/ExportInput.h"

#include "Runner/Capture/Export/LetterboxExporter.h"
#include "Runner/Logging/NativeLogger.h"

#include <cmath>
#include <cstdio>

namespace pelorin {

namespace {

// A header may run this far past the last picture (a few audio packets) without a warning.
constexpr double kDeclaredSlack = 0.5;

// Keeps the domain and code of the buildComposition error and replaces only its text, so callers
// can tell the cases apart by description alone.
Error inputError(const std::string& what) {
    Error e = letterboxError(LetterboxError::buildComposition);
    e.description = what;
    return e;
}

// Still pictures open as one-picture "movies" in the image demuxers.
bool isStillImage(const media::MediaAssetInfo& asset) {
    // A name such as "png_pipe" matches by its last five characters; the size test keeps compare
    // from starting before the string does.
    const std::string& name = asset.containerName;
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

}  // namespace

std::string clockText(double seconds) {
    // NaN, infinite, zero and negative times become 0, and the cap keeps the conversion within
    // int64_t.
    const int64_t whole = std::isfinite(seconds) && seconds > 0 ? int64_t(std::min(seconds, 1e12)) : 0;
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", (long long)(whole / 3600), int(whole / 60 % 60), int(whole % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", int(whole / 60), int(whole % 60));
    return text;
}

Result<ExportInput> readExportInput(const std::string& path) {
    auto probed = media::probeMediaAsset(path);
    if (!probed) {
        if (probed.error().code == int(media::MediaAssetError::notFound)) return inputError("The recording file does not exist.");
        return inputError("The file is not a movie.");
    }
    media::MediaAssetInfo asset = std::move(probed).value();
    // A file with neither track kind counts as no movie, while one with only audio falls through
    // to the more exact message below.
    if (isStillImage(asset) || (asset.videoTracks.empty() && asset.audioTracks.empty()))
        return inputError("The file is not a movie.");
    if (asset.videoTracks.empty()) return inputError("The movie has no video track.");

    auto end = media::measureVideoTrackEnd(path);
    if (!end) {
        if (end.error().code == int(media::MediaAssetError::noPictures))
            return inputError("The movie holds no pictures: it is damaged or was cut off.");
        return inputError("The file is not a movie.");
    }
    ExportInput input;
    // With pictures ending at 10.0 s, a declared 10.4 s passes silently, but 10.6 s sets cutShort
    // and logs.
    if (end->declared > end->end + kDeclaredSlack) {
        input.cutShort = *end;
        NativeLogger::warning("Export",
                              "The movie ends at " + clockText(end->end) + " (its header says " + clockText(end->declared) +
                                  "); exporting what it holds",
                              {{"input", path}, {"end_s", end->end}, {"declared_s", end->declared}});
    }
    // Applies within the slack too, so later steps work with the measured end and not the declared
    // one.
    asset.duration = end->end;
    input.asset = std::move(asset);
    return input;
}

}  // namespace pelorin
