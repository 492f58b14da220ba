/*
 * Turns the maps that describe displays, windows, cameras and audio inputs into value structs.
 * Each fromMap first rejects a value that is not a map, then reads its fields through number() and
 * text(), which give none both for an absent key and for a value of another kind. The types differ
 * in strictness: a display needs its whole set of fields, a window only its id, and camera and
 * audio entries fall back to default texts.
 */
#include "App/core/models/device_models.h"

namespace pelorin::app {

namespace {

using engine::EncodableValue;

std::optional<double> number(const EncodableValue& map, const char* key) {
    const EncodableValue* v = map.find(key);
    return v ? v->asNumber() : std::nullopt;
}

std::optional<std::string> text(const EncodableValue& map, const char* key) {
    const EncodableValue* v = map.find(key);
    if (v && v->asString()) return *v->asString();
    return std::nullopt;
}

bool isBlank(const std::string& s) { return QString::fromStdString(s).trimmed().isEmpty(); }

}  // namespace

std::optional<DisplayInfo> DisplayInfo::fromMap(const EncodableValue& map) {
    if (!map.asMap()) return std::nullopt;
    const auto id = number(map, "id");
    const auto name = text(map, "name");
    // x and y take part in the shape check only; the struct keeps no origin.
    const auto x = number(map, "x"), y = number(map, "y");
    const auto w = number(map, "width"), h = number(map, "height"), scale = number(map, "scale");
    if (!id || !name || !x || !y || !w || !h || !scale) return std::nullopt;
    return DisplayInfo{int64_t(*id), *name, *w, *h, *scale};
}

std::optional<AppWindowInfo> AppWindowInfo::fromMap(const EncodableValue& map) {
    if (!map.asMap()) return std::nullopt;
    if (const EncodableValue* bounds = map.find("bounds"); bounds && bounds->asMap()) {
        for (const char* key : {"x", "y", "width", "height"}) {
            const EncodableValue* v = bounds->find(key);
            // An absent or null bound passes, but a bound of another kind, such as a text width,
            // rejects the whole window.
            if (v && !v->isNull() && !v->asNumber()) return std::nullopt;
        }
    }
    const auto windowId = number(map, "windowId");
    if (!windowId) return std::nullopt;
    if (const EncodableValue* d = map.find("displayId"); d && !d->isNull() && !d->asNumber()) return std::nullopt;
    auto appName = text(map, "appName");
    // A name of spaces alone counts as missing too, so label() has something to show.
    if (!appName || isBlank(*appName)) appName = "App";
    return AppWindowInfo{int64_t(*windowId), *appName, text(map, "title").value_or("")};
}

QString AppWindowInfo::label() const {
    const QString trimmed = QString::fromStdString(title).trimmed();
    const QString app = QString::fromStdString(appName);
    // The test uses the trimmed title, so a title of spaces gives no dangling dash.
    if (trimmed.isEmpty()) return app;
    return app + QStringLiteral(" — ") + trimmed;
}

std::optional<CamSource> CamSource::fromMap(const EncodableValue& map) {
    if (!map.asMap()) return std::nullopt;
    return CamSource{text(map, "id").value_or(""), text(map, "name").value_or("Camera")};
}

std::optional<AudioSource> AudioSource::fromMap(const EncodableValue& map) {
    if (!map.asMap()) return std::nullopt;
    return AudioSource{text(map, "id").value_or(""), text(map, "name").value_or("Unknown")};
}

}  // namespace pelorin::app
