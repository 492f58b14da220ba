#pragma once
// The UI engine object and the view controller that hosts the App.
//
// Engine owns the in-process messenger pair (host end for the native side, app end for the
// App), the platform-view registry and the plugin registrars. EngineViewController is the
// engine's view (a QWidget, the main window's content): it owns an Engine, and after
// construction — through a queued call, so whatever the creator does in the same pass of
// the event loop (registering factories, plugins and channel handlers) comes first — it
// loads the App shared library with QLibrary and calls its exported entry point
// `PelorinAppMain(AppHost*)` on the main thread, with itself as the AppHost.
//
// A missing library or entry point does not abort: launch() returns an Error value
// (domain "Engine"), launchStatus() keeps it, and the launch handler receives it.
//
// Threads: main thread only (construction, launch, registrars, views).
// Ownership: the controller owns its Engine; registrars, messenger and registry live as long
// as the Engine. The loaded library is never unloaded (App code and widgets stay valid until
// the process ends).
#include "Engine/AppHost.h"
#include "Engine/BinaryMessenger.h"
#include "Engine/PlatformView.h"
#include "Engine/PluginRegistrar.h"
#include "Frameworks/Foundation/Result.h"

#include <QLibrary>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelorin::engine {

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The native side's messenger (host end).
    BinaryMessenger* messenger() { return &messengers_->host(); }
    // The App's messenger (UI end).
    BinaryMessenger* appMessenger() { return &messengers_->app(); }
    PlatformViewRegistry* viewRegistry() { return views_.get(); }
    // The registrar for `pluginName`, made on first request; the same object afterwards.
    PluginRegistrar* registrarForPlugin(const std::string& pluginName);

private:
    // Declared first so it is destroyed last: registrars and views go before the messenger.
    std::unique_ptr<MessengerPair> messengers_;
    std::unique_ptr<PlatformViewRegistry> views_;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
};

struct EngineLaunchOptions {
    // The App library; empty means libApp.so beside the executable
    // (QCoreApplication::applicationDirPath()).
    QString appLibraryPath;
    // When set, this in-process entry is run instead of loading a library (tests).
    AppEntryPoint appEntry = nullptr;
    // Launch through a queued call after construction; when false, call launch() yourself.
    bool autoLaunch = true;
};

class EngineViewController : public QWidget, public AppHost {
public:
    explicit EngineViewController(EngineLaunchOptions options = {}, QWidget* parent = nullptr);
    ~EngineViewController() override;

    Engine& engine() { return *engine_; }
    PluginRegistrar* registrarForPlugin(const std::string& name) { return engine_->registrarForPlugin(name); }

    // Loads the App and runs its entry point, once. Errors: library missing or not loadable,
    // entry point missing, already launched.
    Status launch();
    // The launch's outcome; nullopt until it ran.
    const std::optional<Status>& launchStatus() const { return launchStatus_; }
    // Called with the launch's outcome (set it right after construction to see the queued launch).
    void setLaunchHandler(std::function<void(const Status&)> handler) { launchHandler_ = std::move(handler); }

    static QString defaultAppLibraryPath();
    // Loads `library` (kept loaded) and resolves the entry point in it.
    static Result<AppEntryPoint> resolveAppEntry(QLibrary& library);

    // AppHost
    BinaryMessenger* messenger() override { return engine_->appMessenger(); }
    QWidget* rootWidget() override { return this; }
    Result<PlatformViewHandle> createPlatformView(const std::string& viewType,
                                                 const EncodableValue& creationArgs) override;
    Status disposePlatformView(int64_t viewId) override;

private:
    Status finish(Status status);

    EngineLaunchOptions options_;
    std::unique_ptr<Engine> engine_;
    QLibrary library_;
    bool launched_ = false;
    std::optional<Status> launchStatus_;
    std::function<void(const Status&)> launchHandler_;
};

}  // namespace pelorin::engine
