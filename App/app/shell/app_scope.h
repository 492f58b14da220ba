#pragma once
// What the root tree hands to the home page: the shared bridge and settings.
namespace pelorin::app {

class NativeBridge;
class SettingsController;

struct AppScope {
    NativeBridge& bridge;
    SettingsController& settings;
};

}  // namespace pelorin::app
