/*
 * Turns the loosely typed entry maps into picker rows. Each builder reads its fields through the
 * tolerant readers below, so a missing or mistyped field gives a placeholder and the row stays in
 * the list. Ids leave here as strings, numeric ones too, and the mark is worked out from the
 * selection passed in; no state is kept between calls.
 */
#include "Runner/Overlays/PreRecordingBar/BarOptionLists.h"

#include "Frameworks/Graphics/ApplicationIcons.h"
#include "Runner/Overlays/OverlayIcons.h"

#include <QImage>
#include <QPalette>
#include <QApplication>

namespace pelorin {

namespace {

const engine::EncodableValue* field(const engine::EncodableValue& entry, const char* key) { return entry.find(key); }

// Takes an integer, or a double cut toward zero (3.7 gives 3); a missing key or another type gives
// nullopt.
std::optional<int64_t> intField(const engine::EncodableValue& e, const char* key) {
    auto v = field(e, key);
    if (!v) return std::nullopt;
    if (auto i = v->asInt()) return i;
    if (auto d = v->getIf<double>()) return int64_t(*d);
    return std::nullopt;
}

std::optional<std::string> stringField(const engine::EncodableValue& e, const char* key) {
    auto v = field(e, key);
    if (!v) return std::nullopt;
    if (auto s = v->asString()) return *s;
    return std::nullopt;
}

// Four spellings of "no camera": unset, empty, "none" and "__none__".
bool isNoCamera(const std::optional<std::string>& id) {
    return !id || id->empty() || *id == "none" || *id == "__none__";
}

// The symbol pictures of the lists, drawn in the text colour.
QPixmap symbol(const char* name) {
    QColor c = qApp ? QApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
    return overlayPixmap(name, c, 18, 2.0);
}

}  // namespace

std::string windowLabel(const engine::EncodableMap& window) {
    // Wrapped in a value so that the field readers can be used on it.
    engine::EncodableValue v(window);
    std::string app = stringField(v, "appName").value_or("");
    std::string title = stringField(v, "title").value_or("");
    std::string label = app;
    if (!title.empty() && title != app) label = app + " - " + title;
    if (label.empty()) label = "Unknown Window";
    return label;
}

std::vector<PickerOption> displayOptions(const engine::EncodableList& displays, const BarSelection& s) {
    std::vector<PickerOption> out;
    for (const auto& d : displays) {
        auto id = intField(d, "id");
        PickerOption o;
        o.id = std::to_string(id.value_or(0));
        o.label = stringField(d, "name").value_or("Unknown Display");
        // The id counts only in target mode 0, so a display remembered while another mode is
        // active is not marked.
        o.isSelected = s.targetMode == 0 && s.selectedDisplayId == id;
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<PickerOption> windowOptions(const engine::EncodableList& windows, const BarSelection& s,
                                        const ApplicationIconLookup& iconFor) {
    std::vector<PickerOption> out;
    PickerOption none;
    none.id = "none";
    none.label = "None";
    // Marked only in target mode 2; in other modes an unset window id does not mean that "None"
    // was picked.
    none.isSelected = !s.selectedAppWindowId && s.targetMode == 2;
    none.icon = symbol("nosign");
    none.iconName = "nosign";
    out.push_back(std::move(none));
    for (const auto& w : windows) {
        auto id = intField(w, "windowId");
        PickerOption o;
        o.id = std::to_string(id.value_or(0));
        o.label = w.asMap() ? windowLabel(*w.asMap()) : "Unknown Window";
        o.isSelected = s.targetMode == 2 && s.selectedAppWindowId == id;
        std::optional<QPixmap> appIcon;
        // iconFor may be empty, and calling an empty std::function throws, so it is tested first.
        // Without a pid, a lookup or a found icon, the row gets the generic window symbol.
        if (auto pid = intField(w, "pid"); pid && iconFor) appIcon = iconFor(*pid);
        if (appIcon) {
            o.icon = *appIcon;
            o.iconName = "application";
        } else {
            o.icon = symbol("macwindow");
            o.iconName = "macwindow";
        }
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<PickerOption> microphoneOptions(const engine::EncodableList& microphones, const BarSelection& s) {
    std::vector<PickerOption> out;
    // Needs the explicit "__none__": an unset microphone marks no row, unlike the camera list,
    // where unset means "No camera".
    out.push_back(PickerOption{"__none__", "Do not record audio", s.selectedAudioSourceId == std::string("__none__"), {}, {}});
    for (const auto& m : microphones) {
        PickerOption o;
        o.id = stringField(m, "id").value_or("");
        o.label = stringField(m, "name").value_or("Unknown Mic");
        o.isSelected = s.selectedAudioSourceId == o.id;
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<PickerOption> cameraOptions(const engine::EncodableList& cameras, const BarSelection& s) {
    // All the "no camera" spellings become nullopt, which equals no row's id, so "No camera" and a
    // real camera are never marked together. A camera without an id gets "" and stays unmarked
    // too, as an empty selection has already become nullopt.
    std::optional<std::string> effective = isNoCamera(s.selectedCamId) ? std::nullopt : s.selectedCamId;
    std::vector<PickerOption> out;
    out.push_back(PickerOption{"none", "No camera", !effective, {}, {}});
    for (const auto& c : cameras) {
        PickerOption o;
        o.id = stringField(c, "id").value_or("");
        o.label = stringField(c, "name").value_or("Unknown Camera");
        o.isSelected = effective == o.id;
        out.push_back(std::move(o));
    }
    return out;
}

ApplicationIconLookup systemApplicationIcons() {
    return [](int64_t pid) -> std::optional<QPixmap> {
        auto icon = gfx::applicationIcon(pid);
        if (!icon) return std::nullopt;
        QImage img(icon->width, icon->height, QImage::Format_ARGB32);
        for (int y = 0; y < icon->height; ++y)
            for (int x = 0; x < icon->width; ++x) img.setPixel(x, y, icon->argb[size_t(y) * icon->width + x]);
        // The option row draws its picture 18 px wide, so 36 keeps it sharp at a device ratio of
        // 2.
        return QPixmap::fromImage(img.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    };
}

}  // namespace pelorin
