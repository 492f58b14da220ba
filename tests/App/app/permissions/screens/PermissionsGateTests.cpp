// The gate's start-up choice from the stored onboarding flags, the walk through the four
// onboarding steps to the home page, and a gate removed before its start-up has ended.
#include "App/app/permissions/screens/permissions_gate.h"
#include "App/app/permissions/widgets/app_lifecycle.h"
#include "App/app/permissions/widgets/onboarding_step_rail.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/settings/ScreenFixture.h"

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

// Runs the gate on a stubbed native side with preferences written to a file beforehand. start()
// builds the gate with a home builder that only counts its calls, then pumps events until the gate
// has made its choice. The tests read that choice from the widgets, press buttons by object name
// and compare the stored flags, pumping before checks on work that ends later. Preferences and
// native answers must be in place before the gate is created, because its start-up reads them.
struct GateHost : ScreenFixture {
    int homeBuilds = 0;
    PermissionsGate* gate = nullptr;

    explicit GateHost(const std::string& name, const std::string& prefs = "") : ScreenFixture(name) {
        // Empty prefs write no file at all, which stands for a first run. The temporary stream
        // closes at the end of its statement, so the text is on disk before start() creates the
        // gate.
        if (!prefs.empty()) {
            std::filesystem::create_directories(std::filesystem::path(storePath).parent_path());
            std::ofstream(storePath) << prefs;
        }
    }
    void start() {
        // The count tells whether and how often the gate asked for the home page: 0 while
        // onboarding shows, 1 once home has been reached.
        gate = show(new PermissionsGate(bridge, PermissionsGate::ChildBuilder([this]() -> QWidget* {
            ++homeBuilds;
            auto* home = new QWidget();
            home->setObjectName("home_page");
            return home;
        }), nullptr, store));
        // ASSERT_TRUE needs a function returning void, so start() hands the gate over through the
        // field.
        ASSERT_TRUE(pumpUntil([&] { return gate->ready(); }));
    }
    // Searches the current page, not the whole window, so a label of the same name on another page
    // is not picked up. The gate must be showing onboarding, as neither pointer is checked.
    QString stepLabel() const {
        auto* page = gate->onboarding()->currentPage();
        return page->findChild<pelorin::ui::StyledLabel*>("onboarding_step_label")->fullText();
    }
};

}  // namespace

TEST(PermissionsGate, ChoosesFromTheStoredFlagsOnly) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        const char* prefs;
        bool onboarding;
        const char* stepLabel;
        const char* railLabel;
    };
    // The stored step counts from 0 and the label from 1: a stored 2 reads "Step 3 of 4", and -4
    // is raised to 0, which reads "Step 1 of 4". In the last row the seen flag wins although a
    // step is stored too.
    const Case cases[] = {
        {"first run opens on Welcome", "", true, "Step 1 of 4", "Welcome"},
        {"a stored step resumes there", R"({"onboarding_step_v1":2})", true, "Step 3 of 4", "Mic + Camera"},
        {"a negative stored step reads as the first", R"({"onboarding_step_v1":-4})", true, "Step 1 of 4", "Welcome"},
        {"seen goes home and ignores the step", R"({"onboarding_seen_v1":true,"onboarding_step_v1":2})", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        GateHost host(std::string("gate-") + c.why, c.prefs);
        host.start();
        EXPECT_EQ(host.gate->showsOnboarding(), c.onboarding);
        // With home shown there is no onboarding page to read a label from, so this case ends
        // here.
        if (!c.onboarding) {
            ASSERT_TRUE(pumpUntil([&] { return host.find("home_page") && host.find("home_page")->isVisible(); }));
            EXPECT_EQ(host.homeBuilds, 1);
            continue;
        }
        EXPECT_EQ(host.homeBuilds, 0) << "the home page is not built during onboarding";
        ASSERT_TRUE(pumpUntil([&] { return host.find("onboarding_pager") && host.find("onboarding_pager")->isVisible(); }));
        EXPECT_EQ(host.stepLabel(), QString::fromUtf8(c.stepLabel));
        auto* rail = host.find<OnboardingStepRail>("onboarding_rail");
        // The rail is asked at the index the screen reports, which ties the rail's marked item to
        // the page shown.
        int current = host.gate->onboarding()->currentStep();
        EXPECT_TRUE(rail->item(current)->isCurrent());
        EXPECT_EQ(rail->item(current)->label(), QString::fromUtf8(c.railLabel));
    }
}

TEST(PermissionsGate, FirstRunWalksTheFourStepsToTheHomePageAndStoresProgress) {
    REQUIRE_DISPLAY();
    GateHost host("gate-walk");
    host.start();
    ASSERT_TRUE(host.gate->showsOnboarding());
    auto* screen = host.gate->onboarding();
    // Welcome has no Back: an empty space keeps the Next button in place.
    ASSERT_TRUE(pumpUntil([&] { return host.find("onboarding_next_button")->isVisible(); }));
    EXPECT_FALSE(host.find("onboarding_back_button")->isVisible());
    EXPECT_TRUE(host.find("onboarding_back_space")->isVisible());
    // Three presses lead from step 0 to step 3. The step and its stored value are waited for
    // separately, because the write may end after the page has changed. After the first press the
    // step is 1 and the label "Step 2 of 4".
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(host.clickId("onboarding_next_button"));
        ASSERT_TRUE(pumpUntil([&] { return screen->currentStep() == step; }));
        ASSERT_TRUE(pumpUntil([&] { return host.prefs().getInt("onboarding_step_v1") == step; }));
        EXPECT_EQ(host.stepLabel(), QStringLiteral("Step %1 of 4").arg(step + 1));
    }
    // The last step has no Next; the walk ends with the finish button instead.
    EXPECT_FALSE(host.find("onboarding_next_button")->isVisible());
    EXPECT_TRUE(host.find("onboarding_back_button")->isVisible());
    // Back, and a rail click several steps away passes every page on the way.
    ASSERT_TRUE(host.clickId("onboarding_back_button"));
    ASSERT_TRUE(pumpUntil([&] { return screen->currentStep() == 2; }));
    ASSERT_TRUE(host.clickId("onboarding_rail_item_0"));
    ASSERT_TRUE(pumpUntil([&] { return screen->currentStep() == 0; }));
    // Going back is stored as well, so a restart would resume at the step last shown and not at
    // the furthest one reached.
    ASSERT_TRUE(pumpUntil([&] { return host.prefs().getInt("onboarding_step_v1") == 0; }));
    ASSERT_TRUE(host.clickId("onboarding_rail_item_3"));
    ASSERT_TRUE(pumpUntil([&] { return screen->currentStep() == 3; }));

    ASSERT_TRUE(host.clickId("onboarding_finish_button"));
    ASSERT_TRUE(pumpUntil([&] { return host.find("home_page") && host.find("home_page")->isVisible(); }));
    EXPECT_EQ(host.homeBuilds, 1);
    EXPECT_FALSE(host.gate->showsOnboarding());
    // Finishing sets the seen flag and removes the step, so no stale step is left beside it.
    EXPECT_EQ(host.prefs().getBool("onboarding_seen_v1"), true);
    EXPECT_FALSE(host.prefs().contains("onboarding_step_v1"));
    // The onboarding may outlive the switch to the home page for a while, so its removal is waited
    // for.
    EXPECT_TRUE(pumpUntil([&] { return host.find("onboarding_screen") == nullptr; }));
}

TEST(PermissionsGate, ResumingWhileLoadingRefreshesAgainAndAGateRemovedEarlyChangesNothing) {
    REQUIRE_DISPLAY();
    {
        GateHost host("gate-resume", R"({"onboarding_seen_v1":true})");
        // Set before start(), so that the very first status read stays unanswered.
        host.native.answers["getPermissionStatus"] = Answer::silent();
        host.start();  // the status read gives up after its time-out; the choice still comes
        EXPECT_FALSE(host.gate->showsOnboarding());
        // The new answer has to be in place before the resume is announced, because the resume
        // starts the next read. Only that second read can turn screenRecording true, as the first
        // got no answer.
        host.native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", true}}));
        AppLifecycle::instance().notifyResumed();
        ASSERT_TRUE(pumpUntil([&] { return host.gate->controller().snapshot().screenRecording; }));
        EXPECT_FALSE(host.gate->showsOnboarding());
    }
    // start() is not used here: it waits until the gate is ready, and this gate has to go before
    // that.
    GateHost host("gate-removed");
    host.native.answers["getPermissionStatus"] = Answer::silent();
    auto* gate = host.show(new PermissionsGate(host.bridge, PermissionsGate::ChildBuilder([&]() -> QWidget* {
        ++host.homeBuilds;
        return new QWidget();
    }), nullptr, host.store));
    delete gate;
    // Waits past the status time-out with 300 ms to spare, so anything the deleted gate had left
    // pending gets its turn while the test is still watching.
    pumpFor(PermissionsController::kStatusTimeoutMs + 300);
    EXPECT_EQ(host.homeBuilds, 0);
}
