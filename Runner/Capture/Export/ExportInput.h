#pragma once
// The movie an export reads: its tracks, with the duration taken from the pictures the file
// really holds rather than from what its header declares, so a cut-off movie exports what it
// has and a wrong header cannot make an export run on for days. An input that cannot be
// exported comes back as the exporter's "build composition" error, saying what is wrong with
// it in words the user can act on. A movie shorter than its header is logged (WARNING) and
// comes back with where its pictures end, so the user can be told.
//
// Threads: runs on the caller's thread (the exporter's preparation thread); reads the file.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Frameworks/Media/VideoTrackEnd.h"

#include <optional>
#include <string>

namespace pelorin {

struct ExportInput {
    media::MediaAssetInfo asset;  // its duration ends with the last picture
    std::optional<media::VideoTrackEnd> cutShort;  // when the pictures end well before the header says
};

// Errors: domain "Letterbox", code -1.
Result<ExportInput> readExportInput(const std::string& path);

// A time as the clock shows it: "0:31", "12:05", "1:02:03" (whole seconds, rounded down).
std::string clockText(double seconds);

}  // namespace pelorin
