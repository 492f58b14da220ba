#pragma once
// The permission operations behind the channel: one status map of the four permissions,
// media access requests, the accessibility prompt shown at most once, and the privacy pages
// of the desktop's settings. Free functions on the main thread; they answer their replies
// exactly once (the media request on a later turn of the main queue). Every status comes from
// the kept permission states (PrivacyAccess.h): none of them opens a connection or a device.
#include "Engine/MethodChannel.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Frameworks/Privacy/PrivacyAccess.h"

#include <functional>
#include <string>

namespace pelorin {

// {"screenRecording", "microphone", "camera", "accessibility": booleans,
//  "getPermissionStatus": "SECOND"}
engine::EncodableMap permissionStatus();
void permissionStatusMap(engine::ChannelReply reply);
void requestMediaAccess(privacy::MediaType type, engine::ChannelReply reply);
// True when trusted; otherwise marks "axPromptedOnce" the first time, opens the Accessibility
// page and answers false. `pageShown`, when given, is told later whether that page was opened.
bool promptAccessibilityOnce(foundation::UserDefaults& ud = foundation::UserDefaults::standard(),
                             std::function<void(bool pageShown)> pageShown = {});
// Opens the page of a pane; `opened`, when given, is told later (main thread) whether a settings
// panel started for it.
void openPrivacySettingsPane(const std::string& pane, std::function<void(bool opened)> opened = {});
// Opens the page of a pane and answers none once a panel has started, or the error
// "SETTINGS_UNAVAILABLE" when none could be started.
void openPrivacySettingsPaneWithReply(const std::string& pane, engine::ChannelReply reply);
void answerSettingsUnavailable(const engine::ChannelReply& reply);
// "settings:privacy/<Anchor>" for "screen", "camera", "microphone", "accessibility" (exact
// case); the privacy page without anchor for any other pane name.
std::string privacyPaneURLString(const std::string& pane);

}  // namespace pelorin
