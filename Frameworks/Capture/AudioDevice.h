#pragma once
// A sound input (a PulseAudio source): what the capture configuration names as its microphone.
#include <string>

namespace pelorin::capture {

struct AudioDevice {
    std::string uniqueID;       // the source's name, stable while the device is attached
    std::string localizedName;  // the source's description
    bool operator==(const AudioDevice&) const = default;
};

}  // namespace pelorin::capture
