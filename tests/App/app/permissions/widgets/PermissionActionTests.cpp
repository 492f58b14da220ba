// The permission actions nobody waits for: a settings panel that could not be opened is told
// over the screen that asked, unless that screen went while the native side answered.
#include "App/app/permissions/widgets/permission_action.h"
#include "App/app/permissions/permissions_controller.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "tests/App/GoneObject.h"
#include "tests/App/NativeStub.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::app;
using namespace pelorin::test;

TEST(PermissionAction, ASettingsPanelThatCouldNotOpenIsToldOnlyWhileItsScreenIsThere) {
    REQUIRE_DISPLAY();
    for (const bool screenGoes : {false, true}) {
        SCOPED_TRACE(screenGoes ? "the screen went meanwhile" : "the screen is there");
        NativeStub native;
        NativeBridge bridge{native.uiMessenger()};
        PermissionsController permissions(bridge);
        native.answers["openSystemSettings"] = Answer::silent();
        QWidget window;
        GoneObject<QWidget> screen(&window);
        runOpenSettingsAction(&*screen, permissions.openCameraSettings());
        waitComes([&] { return native.count("openSystemSettings") == 1; }, "the open-settings call");
        if (screenGoes) screen.end();
        native.failKept("SETTINGS_UNAVAILABLE");
        // Answers on the one channel come back in call order: one sent now ends after the held one.
        native.answers["openSystemSettings"] = Answer::fail("SETTINGS_UNAVAILABLE", "");
        ASSERT_TRUE(await(permissions.openCameraSettings()));
        runQueuedSoFar();
        EXPECT_EQ(window.findChild<ui::AppDialog*>() != nullptr, !screenGoes) << "the failure's message";
    }
}
