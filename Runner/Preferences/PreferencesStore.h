#pragma once
// The native preference store. Registers the twenty defaults and offers the typed
// operations for the quality, the camera-overlay shape (with its migration), the selected
// display and the area rectangle. Every other key is read and written through `ud`.
#include "Frameworks/Foundation/UserDefaults.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"
#include "Runner/Preferences/PreferenceKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// Mask shape of the camera overlay; the UI's OverlayShape sends the same numbers as "shapeId".
enum class CameraOverlayShapeID : int { circle = 0, roundedRect = 1, square = 2, hexagon = 3, star = 4, squircle = 5 };
inline constexpr CameraOverlayShapeID kDefaultCameraOverlayShape = CameraOverlayShapeID::squircle;
// 0...5 map to their case; anything else has none.
std::optional<CameraOverlayShapeID> cameraOverlayShapeIDFromRaw(int64_t raw);
inline int rawValue(CameraOverlayShapeID s) { return static_cast<int>(s); }

class PreferencesStore {
public:
    // Takes the standard user defaults and registers the twenty defaults.
    PreferencesStore();
    // Same on the given store (tests).
    explicit PreferencesStore(foundation::UserDefaults& defaults);

    foundation::UserDefaults& ud;

    RecordingQuality recordingQuality() const;
    void setRecordingQuality(RecordingQuality quality);

    // Reads the shape, migrating "overlayShape" into "pref.overlayShapeId" when needed.
    CameraOverlayShapeID overlayShapeID();

    void setSelectedDisplayID(std::optional<uint32_t> displayID);

    void setAreaRect(std::optional<gfx::Rect> rect);
    std::optional<gfx::Rect> areaRect() const;

    // The twenty registered defaults, as registered (one JSON object).
    static nlohmann::json registeredDefaults();
    // The persistent-domain names the shape migration looks in: the main bundle identifier,
    // then the identifier of the bundle holding this code unless already listed; on Linux both
    // are the build's bundle identifier, so the list has one entry.
    static std::vector<std::string> persistentDomainNames();
};

}  // namespace pelorin
