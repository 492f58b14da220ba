/*
 * Turns privacy states and settings pages into channel replies. Status and media requests pass
 * through PrivacyAccess, while the functions that open a page meet in openPrivacySettingsPane,
 * which builds the link, logs a failed start and passes the outcome on. Callbacks take their reply
 * or function by value, because they can run after the caller has returned.
 */
#include "Runner/Permissions/PermissionFunctions.h"

#include "Frameworks/Privacy/SettingsPanels.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Preferences/PreferenceKeys.h"

namespace pelorin {

using privacy::AuthorizationStatus;
using privacy::MediaType;
using privacy::PrivacyAccess;

// Camera and microphone are true only for the authorized status; any other status, such as not yet
// decided, reads as false.
engine::EncodableMap permissionStatus() {
    const bool screen = PrivacyAccess::screenCaptureAccess();
    const bool camera = PrivacyAccess::mediaAuthorizationStatus(MediaType::video) == AuthorizationStatus::authorized;
    const bool microphone = PrivacyAccess::mediaAuthorizationStatus(MediaType::audio) == AuthorizationStatus::authorized;
    const bool accessibility = PrivacyAccess::accessibilityTrusted();
    return {{"screenRecording", screen},
            {"microphone", microphone},
            {"camera", camera},
            {"accessibility", accessibility},
            {"getPermissionStatus", "SECOND"}};
}

void permissionStatusMap(engine::ChannelReply reply) {
    // From the kept states: at once once they have been read, else right after the first read.
    PrivacyAccess::whenStatesKnown([reply] { reply->success(engine::EncodableValue(permissionStatus())); });
}

void requestMediaAccess(MediaType type, engine::ChannelReply reply) {
    // A refusal is a successful reply carrying false, not a channel error.
    PrivacyAccess::requestMediaAccess(type, [reply](bool granted) { reply->success(engine::EncodableValue(granted)); });
}

bool promptAccessibilityOnce(foundation::UserDefaults& ud, std::function<void(bool)> pageShown) {
    if (PrivacyAccess::accessibilityTrusted()) return true;
    if (!ud.boolForKey(prefkeys::kAxPromptedOnce)) {
        // X has no consent prompt: the settings page below is what the user gets to see.
        NativeLogger::info("Permissions", "Accessibility is not available; asking the user once");
        // The flag limits only the log line above to one time; the page below opens on each call
        // made while access is missing.
        ud.setBool(prefkeys::kAxPromptedOnce, true);
    }
    openPrivacySettingsPane("accessibility", std::move(pageShown));
    return false;
}

// "camera" gives the privacy page followed by "/Camera", while "Camera" matches no entry and gives
// the bare page.
std::string privacyPaneURLString(const std::string& pane) {
    struct Anchor {
        const char* pane;
        const char* anchor;
    };
    static constexpr Anchor kAnchors[] = {
        {"screen", "ScreenCapture"}, {"camera", "Camera"}, {"microphone", "Microphone"}, {"accessibility", "Accessibility"}};
    for (const auto& a : kAnchors)
        if (pane == a.pane) return std::string(privacy::SettingsPanels::kPrivacyPage) + "/" + a.anchor;
    return privacy::SettingsPanels::kPrivacyPage;
}

void openPrivacySettingsPane(const std::string& pane, std::function<void(bool)> opened) {
    const auto link = privacyPaneURLString(pane);
    privacy::SettingsPanels::open(link, [link, opened = std::move(opened)](bool shown) {
        if (!shown) NativeLogger::warning("Permissions", "No settings panel could be started for the privacy page", {{"link", link}});
        // The callback is optional, and calling an empty std::function would throw.
        if (opened) opened(shown);
    });
}

void answerSettingsUnavailable(const engine::ChannelReply& reply) {
    reply->error("SETTINGS_UNAVAILABLE", std::string("No settings panel could be opened"));
}

void openPrivacySettingsPaneWithReply(const std::string& pane, engine::ChannelReply reply) {
    openPrivacySettingsPane(pane, [reply = std::move(reply)](bool shown) {
        if (!shown) return answerSettingsUnavailable(reply);
        reply->success();
    });
}

}  // namespace pelorin
