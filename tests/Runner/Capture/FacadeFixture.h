#pragma once
// One ScreenRecorderFacade on a private defaults file and workspace, with its callbacks and
// channel replies recorded in one ordered list of events; a scripted backend for the cases
// whose timing a real recording cannot pin down.
#include "Frameworks/Privacy/PrivacyAccess.h"
#include "Runner/Capture/Backends/CaptureBackendFactory.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Overlays/Camera/SyntheticCamera.h"
#include "Runner/Services/WorkspaceFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

// The answer to one channel call, and its place among the facade's events. The reply keeps
// its own state and adds to the events only while the fixture that owns them is set up, so a
// reply answered after the Answer or the test is gone (an export still ending) harms nothing.
struct Answer {
    struct State {
        std::optional<engine::EncodableValue> value;
        std::optional<engine::ChannelError> error;
        int count = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    engine::ChannelReply reply;
    const std::optional<engine::EncodableValue>& value = state->value;
    const std::optional<engine::ChannelError>& error = state->error;
    const int& count = state->count;

    // Set while a fixture's events may be written to.
    static std::weak_ptr<void>& eventsAlive() {
        static std::weak_ptr<void> alive;
        return alive;
    }

    Answer(std::vector<std::string>& events, std::string tag) {
        reply = std::make_shared<engine::MethodResultFunctions>(
            [s = state, &events, alive = eventsAlive(), tag](const engine::EncodableValue& v) {
                s->value = v;
                ++s->count;
                if (!alive.expired()) events.push_back("reply:" + tag);
            },
            [s = state, &events, alive = eventsAlive(), tag](const engine::ChannelError& e) {
                s->error = e;
                ++s->count;
                if (!alive.expired()) events.push_back("reply:" + tag + ":" + e.code);
            });
    }
    bool answered() const { return count > 0; }
    std::string text() const { return value && value->asString() ? *value->asString() : std::string(); }
    bool isNull() const { return value && value->isNull(); }
    std::string code() const { return error ? error->code : std::string(); }
};

// A backend driven by the test: start asks for the output location at once (unless told not
// to); the test reports the start and the finish. The facade moves a finished movie on a worker:
// reportFinished waits until it has settled (`settled`), failing the test if that takes a minute.
struct ScriptedBackend : CaptureBackend {
    std::optional<CaptureStartConfig> config;
    std::optional<std::string> url;
    bool askForOutputOnStart = true;
    int stops = 0;
    std::vector<std::optional<WindowID>> overlays;
    std::function<bool()> settled;

    std::optional<std::string> recordingURL() const override { return url; }
    void start(const CaptureStartConfig& c) override {
        config = c;
        if (askForOutputOnStart) askForOutput();
    }
    void stop() override { ++stops; }
    void updateOverlay(std::optional<WindowID> id) override { overlays.push_back(id); }

    void askForOutput() {
        auto r = (*config->makeOutputURL)();
        if (r) url = r.value();
    }
    void reportStarted() {
        WorkspaceTest::writeFile(*url, "movie");
        onStarted(*url);
    }
    void reportFinished(std::optional<engine::ChannelError> error = std::nullopt) {
        WorkspaceTest::writeFile(AppPaths::replacingExtension(*url, "cursor.json"), "{}");
        onFinished(url, error);
        if (settled) waitComes(settled, "the facade settled after the finish");
    }
};

class FacadeTest : public WorkspaceTest {
public:
    void SetUp() override {
        WorkspaceTest::SetUp();
        REQUIRE_DISPLAY();
        eventsAlive_ = std::make_shared<int>();
        Answer::eventsAlive() = eventsAlive_;
        ud = std::make_unique<foundation::UserDefaults>(root + "/defaults.json");
        cameras = std::make_shared<SyntheticCameraSystem>();
        facade = ScreenRecorderFacade::create(*ud, cameras);
        facade->onRecordingStarted = [this](const std::string& id) { events.push_back("recordingStarted:" + id); };
        facade->onRecordingFinalized = [this](const std::string& id, const std::string& path) {
            events.push_back("recordingFinalized:" + id);
            finalizedPath = path;
        };
        facade->onRecordingFailed = [this](const engine::EncodableMap& m) {
            failures.push_back(m);
            const engine::EncodableValue v(m);
            events.push_back("recordingFailed:" + *v.find("stage")->asString() + ":" + *v.find("code")->asString());
        };
        facade->onRecordingStateChanged = [this](bool r) { events.push_back(r ? "state:recording" : "state:idle"); };
        facade->onDevicesChanged = [this] { ++devicesChanged; };
        facade->onAreaSelectionCleared = [this] { ++areaCleared; };
        facade->launchNewInstance = [this] {
            ++launches;
            return launchSucceeds;
        };
        facade->terminateApp = [this] { ++terminations; };
    }
    void TearDown() override {
        CaptureBackendFactory::overrideForTesting({});
        privacy::PrivacyAccess::overrideScreenCaptureForTesting({});
        privacy::PrivacyAccess::overrideAccessibilityForTesting({});
        privacy::PrivacyAccess::overrideStatusForTesting(privacy::MediaType::audio, {});
        privacy::PrivacyAccess::overrideStatusForTesting(privacy::MediaType::video, {});
        facade.reset();
        pumpFor(50);
        eventsAlive_.reset();
        WorkspaceTest::TearDown();
    }

    // Every backend the facade makes from now on is a scripted one; the last is `scripted`.
    void useScriptedBackend(bool askForOutputOnStart = true) {
        CaptureBackendFactory::overrideForTesting([this, askForOutputOnStart](const CaptureTarget&) {
            scripted = std::make_shared<ScriptedBackend>();
            scripted->askForOutputOnStart = askForOutputOnStart;
            scripted->settled = [this] { return facade->state() == RecorderState::idle; };
            return scripted;
        });
    }
    std::unique_ptr<Answer> start(engine::EncodableMap args = {{"sessionId", "s1"}}) {
        auto a = std::make_unique<Answer>(events, "start");
        const engine::EncodableValue v(std::move(args));
        facade->startRecording(&v, a->reply);
        return a;
    }
    std::unique_ptr<Answer> stop() {
        auto a = std::make_unique<Answer>(events, "stop");
        facade->stopRecording(a->reply);
        return a;
    }
    // The index of the first event that starts with `prefix`, or -1.
    int indexOf(const std::string& prefix) const {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<foundation::UserDefaults> ud;
    std::shared_ptr<SyntheticCameraSystem> cameras;  // no camera until a test adds one
    std::shared_ptr<ScreenRecorderFacade> facade;
    std::shared_ptr<ScriptedBackend> scripted;
    std::vector<std::string> events;
    std::vector<engine::EncodableMap> failures;
    std::optional<std::string> finalizedPath;
    int devicesChanged = 0, areaCleared = 0, launches = 0, terminations = 0;
    bool launchSucceeds = true;

private:
    std::shared_ptr<int> eventsAlive_;
};

}  // namespace pelorin::test
