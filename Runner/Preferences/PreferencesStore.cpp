/*
 * Reads and writes typed preferences over a user-defaults store and guards against stored values
 * of the wrong type or range. Constructing the store registers the defaults, so it has to happen
 * before other code relies on them. Most operations are a plain read or write of one key; the
 * overlay shape is the exception, as reading it can also write, to carry an older key over or to
 * replace a number out of range.
 */
#include "Runner/Preferences/PreferencesStore.h"

#include "BuildInfo.h"

#include <algorithm>

namespace pelorin {

using Json = nlohmann::json;

std::optional<CameraOverlayShapeID> cameraOverlayShapeIDFromRaw(int64_t raw) {
    // Checks the full 64-bit number before the cast: 4294967296 would otherwise narrow to 0 and
    // pass for circle.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<CameraOverlayShapeID>(raw);
}

namespace {

// "read the stored integer (a stored object that is not a number counts as no value)".
// Integers are taken as they are, a double is truncated toward zero (the platform's integer
// value of a number) and a boolean counts as the number 0 or 1 (it is a number there).
std::optional<int64_t> storedInteger(const Json& v) {
    // Unsigned comes first because the JSON library also counts unsigned numbers as integers;
    // reading one above INT64_MAX as signed would turn it negative. Such a value is capped
    // instead.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // True only for NaN, which has no integer value.
        if (!(d == d)) return std::nullopt;
        // Converting a double outside the int64_t range is undefined, so the limits sit a little
        // inside it. 5.9 becomes 5, -0.5 becomes 0 and 1e19 becomes INT64_MAX.
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return std::nullopt;
}

}  // namespace

PreferencesStore::PreferencesStore() : PreferencesStore(foundation::UserDefaults::standard()) {}

// Keeps a reference, so the given defaults must outlive this store.
PreferencesStore::PreferencesStore(foundation::UserDefaults& defaults) : ud(defaults) {
    ud.registerDefaults(registeredDefaults());
}

Json PreferencesStore::registeredDefaults() {
    using namespace prefkeys;
    Json d = Json::object();
    d[kRecordingQuality] = "fhd";
    d[kOverlayEnabled] = false;
    d[kOverlayLinked] = true;
    // The decimal point matters: 220.0 is registered as a JSON float, while a plain 0 is
    // registered as an integer.
    d[kOverlaySize] = 220.0;
    d[kCursorEnabled] = false;
    d[kCursorLinked] = true;
    d[kDisplayTargetMode] = 0;
    d[kFileNameTemplate] = "{appname}-{date}-{time}";
    d[kIndicatorPinned] = false;
    d[kKeepOriginals] = true;
    d[kExcludeRecorderApp] = false;
    d[kExcludeMicFromSystemAudio] = true;
    d[kOverlayShapeId] = rawValue(kDefaultCameraOverlayShape);
    d[kOverlayShadow] = 0;
    d[kOverlayBorder] = 0;
    d[kOverlayPosition] = 3;
    d[kOverlayRoundness] = 0.0;
    d[kOverlayOpacity] = 1.0;
    d[kOverlayMirror] = true;
    d[kOverlayHighlight] = false;
    return d;
}

std::vector<std::string> PreferencesStore::persistentDomainNames() {
    std::vector<std::string> names;
    const std::string mainBundle = build::kBundleIdentifier;
    if (!mainBundle.empty()) names.push_back(mainBundle);
    const std::string codeBundle = build::kBundleIdentifier;  // the executable is its own bundle
    if (!codeBundle.empty() && std::find(names.begin(), names.end(), codeBundle) == names.end())
        names.push_back(codeBundle);
    return names;
}

RecordingQuality PreferencesStore::recordingQuality() const {
    auto stored = ud.objectForKey(prefkeys::kRecordingQuality);
    // The type is checked first because get<std::string>() throws on any other type. A string that
    // names no quality falls through to fhd as well.
    if (stored && stored->is_string()) {
        if (auto q = recordingQualityFromRaw(stored->get<std::string>())) return *q;
    }
    return RecordingQuality::fhd;
}

void PreferencesStore::setRecordingQuality(RecordingQuality quality) {
    ud.set(prefkeys::kRecordingQuality, rawValue(quality));
}

// Searches the persistent domains rather than asking for the key, because the registered default
// for the current key must not pass for a stored choice and hide the older key.
CameraOverlayShapeID PreferencesStore::overlayShapeID() {
    const auto names = persistentDomainNames();
    const auto squircle = CameraOverlayShapeID::squircle;

    // Step 2: the current key.
    for (const auto& name : names) {
        auto domain = ud.persistentDomainForName(name);
        if (!domain || !domain->is_object()) continue;
        auto it = domain->find(prefkeys::kOverlayShapeId);
        if (it == domain->end()) continue;
        auto value = storedInteger(*it);
        if (!value) break;  // no value: go on with the older key
        // The cast to unsigned covers both ends in one test: -1 becomes a huge number and fails
        // just as 6 does. A failing value is overwritten with squircle.
        if (static_cast<uint64_t>(*value) <= 5) return static_cast<CameraOverlayShapeID>(*value);
        ud.set(prefkeys::kOverlayShapeId, static_cast<int64_t>(rawValue(squircle)));
        return squircle;
    }

    // Step 3: the older key.
    for (const auto& name : names) {
        auto domain = ud.persistentDomainForName(name);
        if (!domain || !domain->is_object()) continue;
        auto it = domain->find(prefkeys::kLegacyOverlayShape);
        if (it == domain->end()) continue;
        auto value = storedInteger(*it);
        // An unusable older value gives squircle without storing anything.
        if (!value || static_cast<uint64_t>(*value) > 4) return squircle;
        // Stores the shape under the current key, which step 2 looks at first. An older value of 3
        // is stored as 3 and returned as hexagon.
        ud.set(prefkeys::kOverlayShapeId, *value);
        return static_cast<CameraOverlayShapeID>(*value);
    }

    // Step 4: nothing stored.
    return squircle;
}

void PreferencesStore::setSelectedDisplayID(std::optional<uint32_t> displayID) {
    if (displayID) {
        // Widened to 64 bits so that ids above 2147483647 stay positive.
        ud.set(prefkeys::kSelectedDisplayID, static_cast<int64_t>(*displayID));
    } else {
        ud.removeObject(prefkeys::kSelectedDisplayID);
    }
}

void PreferencesStore::setAreaRect(std::optional<gfx::Rect> rect) {
    if (!rect) {
        ud.removeObject(prefkeys::kAreaRect);
        return;
    }
    Json dict = Json::object();
    dict["x"] = rect->x;
    dict["y"] = rect->y;
    dict["width"] = rect->width;
    dict["height"] = rect->height;
    ud.set(prefkeys::kAreaRect, dict);
}

std::optional<gfx::Rect> PreferencesStore::areaRect() const {
    auto dict = ud.dictionaryForKey(prefkeys::kAreaRect);
    if (!dict) return std::nullopt;
    // Every value must be a number (booleans are not numbers here).
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        // One value that is not a number, even under an unrelated key, rejects the whole
        // rectangle.
        if (!it.value().is_number()) return std::nullopt;
    }
    auto number = [&](const char* key) -> double {
        auto it = dict->find(key);
        // A missing key counts as 0: {x: 10, width: 300} gives the rectangle 10, 0, 300, 0.
        return it == dict->end() ? 0.0 : it->get<double>();
    };
    return gfx::Rect{number("x"), number("y"), number("width"), number("height")};
}

}  // namespace pelorin
