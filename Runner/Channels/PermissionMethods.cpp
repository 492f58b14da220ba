// Permission methods and relaunch, on the desktop's permission checks.
#include "Frameworks/Privacy/PrivacyAccess.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/MainWindow.h"
#include "Runner/Channels/ChannelHandlers.h"
#include "Runner/Permissions/PermissionFunctions.h"

namespace pelorin::channels::handlers {

void getPermissionStatus(MethodContext&, engine::ChannelReply reply) { permissionStatusMap(std::move(reply)); }

void requestScreenRecordingPermission(MethodContext&, engine::ChannelReply reply) {
    // The X display grants access without asking; the answer is whether it can be read now.
    reply->success(engine::EncodableValue(privacy::PrivacyAccess::screenCaptureAccess()));
}

void requestMicrophonePermission(MethodContext&, engine::ChannelReply reply) {
    requestMediaAccess(privacy::MediaType::audio, std::move(reply));
}

void requestCameraPermission(MethodContext&, engine::ChannelReply reply) {
    requestMediaAccess(privacy::MediaType::video, std::move(reply));
}

void openAccessibilitySettings(MethodContext&, engine::ChannelReply reply) {
    auto pageShown = [reply](bool shown) {
        if (!shown) return answerSettingsUnavailable(reply);
        reply->success(engine::EncodableValue(false));
    };
    if (promptAccessibilityOnce(foundation::UserDefaults::standard(), std::move(pageShown)))
        reply->success(engine::EncodableValue(true));
}

void openSystemSettings(MethodContext& context, engine::ChannelReply reply) {
    openPrivacySettingsPaneWithReply(context.args.string("pane").value_or(""), std::move(reply));
}

void openScreenRecordingSettings(MethodContext&, engine::ChannelReply reply) {
    openPrivacySettingsPaneWithReply("screen", std::move(reply));
}

void isAccessibilityTrusted(MethodContext&, engine::ChannelReply reply) {
    reply->success(engine::EncodableValue(privacy::PrivacyAccess::accessibilityTrusted()));
}

void relaunchApp(MethodContext& context, engine::ChannelReply) {
    // Never answered: the process is replaced (a running recording is finished first).
    context.window.screenRecorder().relaunchApp();
}

}  // namespace pelorin::channels::handlers
