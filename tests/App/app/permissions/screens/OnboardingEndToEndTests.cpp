// The whole product from a fresh profile, with the real native side: the first start walks
// the four onboarding steps to the home page, the second start goes straight home, and an
// onboarding killed on a step resumes there. Each start runs in a child process of its own
// (the start-up's shared instances exist once per process) on one data folder.
#include "App/app/permissions/screens/permissions_gate.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "Runner/MainWindow.h"
#include "support/EventLoop.h"
#include "tests/App/app/home/RealInput.h"
#include "support/TempFiles.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern "C" void PelorinAppMain(pelorin::engine::AppHost* host);

using namespace pelorin;
using test::pumpFor;
using test::pumpUntil;
namespace fs = std::filesystem;

namespace {

enum Exit { ok = 0, noGate = 2, wrongChoice = 3, noButton = 4, noStep = 5, noHome = 6, wrongStep = 7, noQuit = 8, noKeys = 9 };

// One profile folder per test, named by the parent process: the death tests' children run
// this test body again and must find the same folder, and must not wipe it.
std::string profile(const char* name) {
    std::string key = std::string("PELORIN_E2E_PROFILE_") + name;
    if (const char* known = std::getenv(key.c_str())) return known;
    std::string dir = test::tempFile("onboarding-e2e", name);
    fs::remove_all(dir);
    setenv(key.c_str(), dir.c_str(), 1);
    return dir;
}

std::string storedPrefs(const std::string& data) {
    std::ifstream in(fs::path(data) / "com.vrel.pelorin" / "ui_preferences.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

nlohmann::json stored(const std::string& data) {
    auto j = nlohmann::json::parse(storedPrefs(data), nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
}

struct Start {
    std::unique_ptr<MainWindow> window;
    app::PermissionsGate* gate = nullptr;

    explicit Start(const std::string& data) {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        engine::EngineLaunchOptions options;
        options.appEntry = &PelorinAppMain;
        window = std::make_unique<MainWindow>(options);
        window->resize(1200, 800);
        window->show();
        if (!pumpUntil([&] { return (gate = window->findChild<app::PermissionsGate*>("permissions_gate")) && gate->ready(); },
                       15000))
            std::_Exit(noGate);
    }
    QWidget* visible(const char* id) {
        for (auto* w : window->findChildren<QWidget*>(id))
            if (w->isVisible()) return w;
        return nullptr;
    }
    void click(const char* id) {
        QWidget* w = nullptr;
        if (!pumpUntil([&] { return (w = visible(id)) && w->isEnabled(); }, 5000)) std::_Exit(noButton);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    int step() { return gate->onboarding() ? gate->onboarding()->currentStep() : -1; }
    void waitStep(int n) {
        if (!pumpUntil([&] { return step() == n; }, 5000)) std::_Exit(noStep);
    }
    void waitHome() {
        if (!pumpUntil([&] { return visible("home_page") != nullptr; }, 10000)) std::_Exit(noHome);
    }
};

// First start: Welcome, then Next through the steps, then "Let’s Record! 🚀" to the home page.
void firstStartWalksToHome(const std::string& data) {
    Start s(data);
    if (!s.gate->showsOnboarding() || s.step() != 0) std::_Exit(wrongChoice);
    for (int n = 1; n <= 3; ++n) {
        s.click("onboarding_next_button");
        s.waitStep(n);
    }
    s.click("onboarding_finish_button");
    s.waitHome();
    if (!pumpUntil([&] { return stored(data).value("onboarding_seen_v1", false); }, 5000))
        std::_Exit(wrongChoice);
    std::_Exit(ok);
}

void laterStartGoesHome(const std::string& data) {
    Start s(data);
    if (s.gate->showsOnboarding()) std::_Exit(wrongChoice);
    s.waitHome();
    std::_Exit(ok);
}

// Moves to `step` and dies there without any clean-up, as a killed process would.
void killedOnStep(const std::string& data, int step) {
    Start s(data);
    for (int n = 1; n <= step; ++n) {
        s.click("onboarding_next_button");
        s.waitStep(n);
    }
    if (!pumpUntil([&] { return stored(data).value("onboarding_step_v1", -1) == step; }, 5000)) std::_Exit(noStep);
    std::_Exit(ok);
}

void resumesOnStep(const std::string& data, int step) {
    Start s(data);
    if (!s.gate->showsOnboarding()) std::_Exit(wrongChoice);
    s.waitStep(step);
    auto* label = s.gate->onboarding()->currentPage()->findChild<ui::StyledLabel*>("onboarding_step_label");
    if (!label || label->fullText() != QStringLiteral("Step %1 of 4").arg(step + 1)) std::_Exit(wrongStep);
    std::_Exit(ok);
}

// Ctrl+Q on an onboarding step ends the application's event loop, as it does on the home page.
void quitKeysQuitFromTheOnboarding(const std::string& data) {
    Start s(data);
    if (!s.gate->showsOnboarding()) std::_Exit(wrongChoice);
    s.click("onboarding_next_button");
    s.waitStep(1);
    QTimer::singleShot(0, [&s] {
        if (!test::pressKeys(s.window.get(), QStringLiteral("ctrl+q"))) std::_Exit(noKeys);
    });
    QTimer::singleShot(15000, [] { std::_Exit(noQuit); });
    QApplication::exec();
    std::_Exit(s.step() == 1 ? ok : wrongStep);
}

}  // namespace

TEST(OnboardingEndToEnd, TheQuitKeysQuitFromAnOnboardingStep) {
    REQUIRE_DISPLAY();
    REQUIRE_XDOTOOL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string data = profile("quit");
    EXPECT_EXIT(quitKeysQuitFromTheOnboarding(data), ::testing::ExitedWithCode(ok), "");
}

TEST(OnboardingEndToEnd, FirstStartWalksTheFourStepsAndTheSecondGoesStraightHome) {
    REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string data = profile("walk");
    EXPECT_EXIT(firstStartWalksToHome(data), ::testing::ExitedWithCode(ok), "");
    EXPECT_EXIT(laterStartGoesHome(data), ::testing::ExitedWithCode(ok), "");
}

TEST(OnboardingEndToEnd, AKilledOnboardingResumesAtItsStep) {
    REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string data = profile("killed");
    EXPECT_EXIT(killedOnStep(data, 2), ::testing::ExitedWithCode(ok), "");
    EXPECT_EXIT(resumesOnStep(data, 2), ::testing::ExitedWithCode(ok), "");
}
