#pragma once
// The recordable sources as the native list methods describe them. fromMap() answers none for
// a map of the wrong shape.
// Threads and ownership: plain value types.
#include "Engine/EncodableValue.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::app {

struct DisplayInfo {
    int64_t id = 0;
    std::string name;
    double width = 0, height = 0, scale = 1;
    // "id", "name", "x", "y", "width", "height" and "scale" must all be present, with their kinds.
    static std::optional<DisplayInfo> fromMap(const engine::EncodableValue& map);
    bool operator==(const DisplayInfo&) const = default;
};

struct AppWindowInfo {
    int64_t windowId = 0;
    std::string appName;
    std::string title;
    // "windowId" is required; "bounds", when a map, holds numbers or nothing.
    static std::optional<AppWindowInfo> fromMap(const engine::EncodableValue& map);
    // "App — Title", or the app name alone when the title is blank.
    QString label() const;
    bool operator==(const AppWindowInfo&) const = default;
};

struct CamSource {
    std::string id;
    std::string name;
    static std::optional<CamSource> fromMap(const engine::EncodableValue& map);
    bool operator==(const CamSource&) const = default;
};

struct AudioSource {
    std::string id;
    std::string name;
    static std::optional<AudioSource> fromMap(const engine::EncodableValue& map);
    bool operator==(const AudioSource&) const = default;
};

}  // namespace pelorin::app
