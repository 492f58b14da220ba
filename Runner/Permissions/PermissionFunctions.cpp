#include "Runner/Permissions/PermissionFunctions.h"

#include "Frameworks/Privacy/SettingsPanels.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Preferences/PreferenceKeys.h"

namespace pelorin {

using privacy::AuthorizationStatus;
using privacy::MediaType;
using privacy::PrivacyAccess;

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
    PrivacyAccess::requestMediaAccess(type, [reply](bool granted) { reply->success(engine::EncodableValue(granted)); });
}

bool promptAccessibilityOnce(foundation::UserDefaults& ud) {
    if (PrivacyAccess::accessibilityTrusted()) return true;
    if (!ud.boolForKey(prefkeys::kAxPromptedOnce)) {
        // X has no consent prompt: the settings page below is what the user gets to see.
        NativeLogger::info("Permissions", "Accessibility is not available; asking the user once");
        ud.setBool(prefkeys::kAxPromptedOnce, true);
    }
    openPrivacySettingsPane("accessibility");
    return false;
}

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

bool openPrivacySettingsPane(const std::string& pane) {
    const auto link = privacyPaneURLString(pane);
    if (privacy::SettingsPanels::open(link)) return true;
    NativeLogger::warning("Permissions", "No settings panel installed for the privacy page", {{"link", link}});
    return false;
}

void openScreenRecordingPane() { openPrivacySettingsPane("screen"); }

void openPrivacySettingsPaneWithReply(const std::string& pane, engine::ChannelReply reply) {
    openPrivacySettingsPane(pane);
    reply->success();
}

}  // namespace pelorin
