#pragma once
// One entry of an update feed: what is offered and where its signed download lies.
// Threads and ownership: a plain value type.
#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::updates {

struct UpdateItem {
    std::string title;
    std::string version;          // the machine version text (compared with the running build)
    std::string displayVersion;   // the text shown to people (falls back to `version`)
    std::string downloadURL;      // the enclosure's URL
    std::string edSignature;      // base64 Ed25519 signature of the download's bytes
    std::optional<int64_t> length;  // declared download size in bytes
};

}  // namespace pelorin::updates
