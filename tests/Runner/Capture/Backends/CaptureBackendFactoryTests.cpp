// Which backend a recording gets: the forcing setting, the environment and the X server.
#include "Runner/Capture/Backends/CaptureBackendFactory.h"

#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelorin;
using capture::CaptureBackendKind;
using capture::CaptureBackendSelection;

// Each row sets both inputs, the forced setting and the environment variable, and asks for the
// choice afresh. The first two rows let them disagree in both directions, so the setting is seen
// to win whichever kind it names.
TEST(CaptureBackendChoice, ForcedSettingThenEnvironmentThenServer) {
    REQUIRE_DISPLAY();
    EXPECT_TRUE(CaptureBackendSelection::fullCaptureSupported()) << "Xvfb has Composite, XFIXES and MIT-SHM";
    struct Case {
        const char* why;
        std::optional<CaptureBackendKind> setting;
        const char* env;
        CaptureBackendKind chosen;
    };
    const Case cases[] = {
        {"forced display wins over the environment", CaptureBackendKind::display, "full", CaptureBackendKind::display},
        {"forced full wins over the environment", CaptureBackendKind::full, "display", CaptureBackendKind::full},
        {"no setting: the environment says display", std::nullopt, "display", CaptureBackendKind::display},
        {"nothing forced: the server decides", std::nullopt, "", CaptureBackendKind::full},
        {"an unknown environment value is ignored", std::nullopt, "fast", CaptureBackendKind::full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setenv("PELORIN_CAPTURE_BACKEND", c.env, 1);
        CaptureBackendSelection::setForcedBackend(c.setting);
        EXPECT_EQ(CaptureBackendSelection::choose(), c.chosen);
    }
    // The variable and the forced setting belong to the process, not to this test; left in place,
    // they would decide the backend of tests that run after it.
    unsetenv("PELORIN_CAPTURE_BACKEND");
    CaptureBackendSelection::setForcedBackend(std::nullopt);
}

TEST(CaptureBackendChoice, FactoryMakesTheDisplayBackendWhenForced) {
    REQUIRE_DISPLAY();
    CaptureBackendSelection::setForcedBackend(CaptureBackendKind::display);
    auto backend = CaptureBackendFactory::make(CaptureTarget{});
    // The factory returns a base pointer, so the cast is what tells the concrete class.
    EXPECT_TRUE(dynamic_cast<GrabPipelineCaptureBackend*>(backend.get()));
    EXPECT_EQ(CaptureBackendFactory::effectiveKind(), CaptureBackendKind::display);
    CaptureBackendSelection::setForcedBackend(CaptureBackendKind::full);
    // Forcing full is a wish: where the full backend is not available the effective kind falls
    // back to display, so the expected value depends on the machine.
    EXPECT_EQ(CaptureBackendFactory::effectiveKind(),
              CaptureBackendFactory::fullBackendAvailable() ? CaptureBackendKind::full : CaptureBackendKind::display);
    CaptureBackendSelection::setForcedBackend(std::nullopt);
}
