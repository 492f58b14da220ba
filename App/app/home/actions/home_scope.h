#pragma once
// The controllers the home screen works on, gathered once when the home page is first built:
// the shared ones of the root tree and the page's own.
// Threads and ownership: plain references; the page and the root outlive every user.
#include "App/app/shell/app_scope.h"

namespace pelorin::app {

class RecordingController;
class PlayerController;
class DeviceController;
class OverlayController;
class PermissionsController;
class PostProcessingController;
class CountdownController;
class HomeUiState;
class HomePrefsStore;

struct HomeScope {
    AppScope app;
    RecordingController& recording;
    PlayerController& player;
    DeviceController& devices;
    OverlayController& overlay;
    PermissionsController& permissions;
    PostProcessingController& postProcessing;
    CountdownController& countdown;
    HomeUiState& uiState;
    HomePrefsStore& prefs;
};

}  // namespace pelorin::app
