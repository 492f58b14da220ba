// The engine, its registrars and the view controller that loads and starts the App.
#include "Engine/Engine.h"
#include "Engine/MethodChannel.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QLabel>
#include <gtest/gtest.h>

using namespace pelorin::engine;
using pelorin::test::pumpFor;
using pelorin::test::pumpUntil;

namespace {

// Runs the engine and its view controller through both ways of starting the App: a function inside
// the process, and a shared library loaded by path. With autoLaunch left on, the launch is queued
// and happens when the event loop is pumped, which leaves the creator time to register handlers
// and factories; with it off, a test calls launch() itself or uses the host without launching.
// Calls made on the App's messenger arrive at handlers on the native one. Platform views come from
// factories registered under a type name and are disposed by id.
struct TextFactory : PlatformViewFactory {
    // The label has no parent, so whoever asked for the view must place it in a widget tree.
    // Missing or non-string text is accepted and leaves the label empty. The object name is what
    // the library test searches for.
    QWidget* create(int64_t, const EncodableValue& args) override {
        auto* label = new QLabel;
        label->setObjectName("platformView");
        if (auto t = args.find("text"); t && t->asString()) label->setText(QString::fromStdString(*t->asString()));
        return label;
    }
};

// In-process App entries for the tests.
AppHost* gHost = nullptr;
// The entry receives nothing but the host, so what it saw is passed to the test through globals.
// The test that uses them resets them first.
int gEntryRuns = 0;

// Stands in for an App's main function. The channel is a temporary, so the call has to be on its
// way before the statement ends.
void recordingEntry(AppHost* host) {
    gHost = host;
    ++gEntryRuns;
    // The App talks as soon as it starts.
    MethodChannel("com.pelorin/screen_recorder", host->messenger()).invokeMethod("getPermissionStatus");
}

QString testAppPath() { return QDir(QCoreApplication::applicationDirPath()).filePath("libPelorinEngineTestApp.so"); }

}  // namespace

TEST(Engine, RegistrarsAreNamedAndShared) {
    Engine engine;
    PluginRegistrar* a = engine.registrarForPlugin("ScreenRecorder");
    PluginRegistrar* b = engine.registrarForPlugin("Other");
    // Asking again under the same name must return the same registrar, so separate pieces of
    // set-up code can share one plugin's registrar.
    EXPECT_EQ(engine.registrarForPlugin("ScreenRecorder"), a);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->name(), "ScreenRecorder");
    EXPECT_EQ(a->messenger(), engine.messenger());
    EXPECT_EQ(a->viewRegistry(), engine.viewRegistry());
    // The native side and the App each have a messenger of their own. Handlers set on one receive
    // what is sent on the other.
    EXPECT_NE(engine.messenger(), engine.appMessenger());
    EXPECT_TRUE(a->registerViewFactory("inline_preview_view", std::make_shared<TextFactory>()));
    EXPECT_TRUE(engine.viewRegistry()->hasViewFactory("inline_preview_view"));
}

TEST(EngineViewController, MissingLibraryIsAnErrorValue) {
    EngineLaunchOptions options;
    options.appLibraryPath = "/nonexistent/folder/libApp.so";
    EngineViewController controller(options);
    std::optional<pelorin::Status> reported;
    // Set after construction and still in time, because the launch waits for the event loop.
    controller.setLaunchHandler([&](const pelorin::Status& s) { reported = s; });
    EXPECT_FALSE(controller.launchStatus().has_value());  // queued, not run in the constructor
    ASSERT_TRUE(pumpUntil([&] { return reported.has_value(); }));
    EXPECT_FALSE(reported->ok());
    EXPECT_EQ(reported->error().domain, "Engine");
    // The message must name the path that was tried, so that a wrong installation can be told from
    // the text alone.
    EXPECT_NE(reported->error().description.find("/nonexistent/folder/libApp.so"), std::string::npos);
    ASSERT_TRUE(controller.launchStatus().has_value());
    EXPECT_FALSE(controller.launchStatus()->ok());
    EXPECT_FALSE(controller.launch().ok());  // only once
}

TEST(EngineViewController, LibraryWithoutEntryPointIsAnErrorValue) {
    // The engine library itself is a real shared library without PelorinAppMain.
    QString engineLib = QDir(QCoreApplication::applicationDirPath()).filePath("libPelorinEngine.so");
    if (!QFileInfo::exists(engineLib)) GTEST_SKIP() << "libPelorinEngine.so not beside the test";
    EngineLaunchOptions options;
    options.appLibraryPath = engineLib;
    options.autoLaunch = false;
    EngineViewController controller(options);
    auto status = controller.launch();
    ASSERT_FALSE(status.ok());
    // The library itself can be loaded, so the failure comes from looking up the entry point, and
    // the message names the symbol.
    EXPECT_EQ(status.error().code, 2);
    EXPECT_NE(status.error().description.find("PelorinAppMain"), std::string::npos);
}

TEST(EngineViewController, GarbageFileIsAnErrorValue) {
    const QString path = QString::fromStdString(pelorin::test::tempFile("engine", "not-a-library.so"));
    {
        // The inner block closes the file, and so flushes it, before the loader opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an ELF file");
    }
    EngineLaunchOptions options;
    options.appLibraryPath = path;
    options.autoLaunch = false;
    EngineViewController controller(options);
    auto status = controller.launch();
    EXPECT_FALSE(status.ok());
    QFile::remove(path);
}

TEST(EngineViewController, DefaultPathIsBesideTheExecutable) {
    EXPECT_EQ(EngineViewController::defaultAppLibraryPath(),
              QCoreApplication::applicationDirPath() + "/libApp.so");
}

TEST(EngineViewController, InProcessEntryRunsAfterTheCreatorsSetUp) {
    gHost = nullptr;
    gEntryRuns = 0;
    EngineLaunchOptions options;
    options.appEntry = &recordingEntry;
    EngineViewController controller(options);
    EXPECT_EQ(gEntryRuns, 0);  // not during construction

    // The host's set-up in the same pass: the handler is in place before the App's first call.
    std::vector<std::string> calls;
    // The handler sits on the native messenger while the entry calls through the App's. It must be
    // registered before the first pump, because the App calls as soon as it starts.
    MethodChannel native("com.pelorin/screen_recorder", controller.registrarForPlugin("Main")->messenger());
    native.setMethodCallHandler([&](const MethodCall& call, ChannelReply reply) {
        calls.push_back(call.method);
        reply->success();
    });
    ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(gEntryRuns, 1);
    // The cast gives the address of the AppHost part of the controller, which is the pointer the
    // entry was handed.
    EXPECT_EQ(gHost, static_cast<AppHost*>(&controller));
    EXPECT_EQ(gHost->rootWidget(), &controller);
    EXPECT_EQ(gHost->messenger(), controller.engine().appMessenger());
    EXPECT_EQ(calls[0], "getPermissionStatus");
    ASSERT_TRUE(controller.launchStatus().has_value());
    EXPECT_TRUE(controller.launchStatus()->ok());
    // A second queued launch would only show once the loop runs again, so it is pumped a little
    // longer before counting.
    pumpFor(20);
    EXPECT_EQ(gEntryRuns, 1);  // once
}

TEST(EngineViewController, AppHostCreatesAndDisposesPlatformViews) {
    EngineLaunchOptions options;
    options.appEntry = [](AppHost*) {};
    // Nothing is launched in this test: creating and disposing views depends on the registered
    // factory, not on a running App.
    options.autoLaunch = false;
    EngineViewController controller(options);
    controller.registrarForPlugin("Preview")->registerViewFactory("inline_preview_view", std::make_shared<TextFactory>());
    AppHost& host = controller;

    auto unknown = host.createPlatformView("nope", EncodableValue());
    EXPECT_FALSE(unknown.ok());

    auto a = host.createPlatformView("inline_preview_view",
                                     EncodableValue(EncodableMap{{EncodableValue("text"), EncodableValue("A")}}));
    // Null arguments must still produce a view, and a second view of the same type must get an id
    // of its own.
    auto b = host.createPlatformView("inline_preview_view", EncodableValue());
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.value().viewId, b.value().viewId);
    EXPECT_EQ(qobject_cast<QLabel*>(a.value().widget)->text(), "A");
    a.value().widget->setParent(host.rootWidget());

    QPointer<QWidget> watch(a.value().widget);
    EXPECT_TRUE(host.disposePlatformView(a.value().viewId).ok());
    EXPECT_TRUE(pumpUntil([&] {
        // A widget released with deleteLater() is not deleted by processEvents() called outside a
        // running event loop, so the deferred deletions are delivered by hand. The QPointer turns
        // null when the widget is really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watch.isNull();
    }));
    // The id is spent after the first disposal: a second attempt reports an error and must not
    // touch the widget again.
    EXPECT_FALSE(host.disposePlatformView(a.value().viewId).ok());
}

// An App widget that disposes its platform view when it is destroyed, as the preview does.
struct ViewOwner : QWidget {
    ViewOwner(AppHost* host, int64_t viewId, pelorin::Status* disposed, QWidget* parent)
        : QWidget(parent), host(host), viewId(viewId), disposed(disposed) {}
    // Runs before QWidget's own destructor deletes the children, so the view placed inside is
    // still alive when it is disposed. Both host and the status pointed to must outlive this
    // widget.
    ~ViewOwner() override { *disposed = host->disposePlatformView(viewId); }
    AppHost* host;
    int64_t viewId;
    pelorin::Status* disposed;
};

TEST(EngineViewController, AppWidgetsDisposingTheirViewsOnTeardownStillReachTheEngine) {
    EngineLaunchOptions options;
    options.appEntry = [](AppHost*) {};
    options.autoLaunch = false;
    // Begins as an error, so the test also fails if the owner's destructor never runs.
    pelorin::Status disposed = pelorin::Error{"test", 1, "not disposed"};
    {
        EngineViewController controller(options);
        controller.registrarForPlugin("Preview")->registerViewFactory("inline_preview_view",
                                                                      std::make_shared<TextFactory>());
        AppHost& host = controller;
        auto view = host.createPlatformView("inline_preview_view", EncodableValue());
        ASSERT_TRUE(view.ok());
        // The owner belongs to the controller's root widget and is destroyed with it. The
        // controller therefore has to remove its child widgets while the engine can still answer.
        auto* owner = new ViewOwner(&host, view.value().viewId, &disposed, host.rootWidget());
        view.value().widget->setParent(owner);
    }
    EXPECT_TRUE(disposed.ok()) << disposed.error().description;
}

TEST(EngineViewController, LoadsARealAppLibrary) {
    if (!QFileInfo::exists(testAppPath())) GTEST_SKIP() << "test App library not built: " << testAppPath().toStdString();
    EngineLaunchOptions options;
    options.appLibraryPath = testAppPath();
    EngineViewController controller(options);
    // Factory and handler are registered before the first pump, since the App creates its view and
    // reports while it starts.
    controller.registrarForPlugin("Preview")->registerViewFactory("test_view", std::make_shared<TextFactory>());
    std::optional<EncodableValue> report;
    // The channel object is a temporary; the handler stays with the messenger after it is gone.
    MethodChannel("test/app", controller.engine().messenger())
        .setMethodCallHandler([&](const MethodCall& call, ChannelReply reply) {
            if (call.method == "appStarted") report = call.arguments;
            reply->success();
        });
    std::optional<pelorin::Status> launched;
    controller.setLaunchHandler([&](const pelorin::Status& s) { launched = s; });
    ASSERT_TRUE(pumpUntil([&] { return report.has_value(); }));
    // Checked without further waiting: by the time the App's report has arrived, the launch result
    // must have been delivered too.
    ASSERT_TRUE(launched.has_value());
    EXPECT_TRUE(launched->ok());
    EXPECT_EQ(*report->find("started"), EncodableValue(true));
    // If the view could not be created, the App's own error text is shown with the failure.
    ASSERT_NE(report->find("viewId"), nullptr) << (report->find("viewError") ? *report->find("viewError")->asString() : "");
    auto* label = controller.findChild<QLabel*>("testAppLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "test app");
    // Found only if the App put the view under the controller. The text shows that the creation
    // arguments travelled from the library to the factory.
    auto* view = controller.findChild<QLabel*>("platformView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(), "hi");
}
