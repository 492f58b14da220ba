/*
 * Starts the App inside a widget and gives it the engine it talks to. Construction queues a call
 * to launch(), which takes a ready entry function or resolves one from a shared library, runs it
 * with the controller as host and hands the outcome to finish(). The App's requests for native
 * views go on to the engine's registry. Teardown deletes the App's widgets before the engine.
 */
#include "Engine/Engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

namespace pelorin::engine {

namespace {
// Codes: 1 the library is absent or will not load, 2 it lacks the entry symbol, 3 launch() was
// called again.
Error engineError(int code, std::string what) { return Error{"Engine", code, std::move(what)}; }
}  // namespace

// ---- Engine --------------------------------------------------------------------------

Engine::Engine()
    : messengers_(std::make_unique<MessengerPair>()), views_(std::make_unique<PlatformViewRegistry>()) {}

Engine::~Engine() {
    // Registrars were given raw pointers to the messenger and the registry, so they go while both
    // still exist.
    registrars_.clear();
    views_.reset();
    messengers_.reset();
}

PluginRegistrar* Engine::registrarForPlugin(const std::string& pluginName) {
    auto& slot = registrars_[pluginName];
    if (!slot) slot = std::make_unique<PluginRegistrar>(pluginName, messenger(), views_.get());
    return slot.get();
}

// ---- EngineViewController ------------------------------------------------------------

EngineViewController::EngineViewController(EngineLaunchOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), engine_(std::make_unique<Engine>()) {
    if (options_.autoLaunch) {
        QPointer<EngineViewController> self(this);
        QMetaObject::invokeMethod(
            this, [self]() {
                // If the creator already called launch() by hand, launched_ is set and the queued
                // call does nothing.
                if (self && !self->launched_) self->launch();
            },
            Qt::QueuedConnection);
    }
}

EngineViewController::~EngineViewController() {
    // The App's widgets go first, while the engine still answers them: their destructors may
    // dispose platform views or send on their channels. The registry tracks views weakly, so
    // views that die with the App's tree are simply gone from it. Then the engine.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    engine_.reset();
}

QString EngineViewController::defaultAppLibraryPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
}

Result<AppEntryPoint> EngineViewController::resolveAppEntry(QLibrary& library) {
    const QString path = library.fileName();
    if (!library.isLoaded() && !library.load())
        return engineError(1, "cannot load the App library " + path.toStdString() + ": " +
                                  library.errorString().toStdString());
    // A symbol carries no type, so the cast relies on the library exporting exactly the
    // AppEntryPoint signature.
    auto entry = reinterpret_cast<AppEntryPoint>(library.resolve(kAppEntrySymbol));
    if (!entry)
        return engineError(2, std::string("the App library ") + path.toStdString() + " has no entry point " +
                                  kAppEntrySymbol);
    return entry;
}

Status EngineViewController::finish(Status status) {
    // Stored before the handler runs, so a handler that reads launchStatus() sees this outcome.
    launchStatus_ = status;
    if (launchHandler_) launchHandler_(status);
    return status;
}

Status EngineViewController::launch() {
    // Bypasses finish(), so the first launch's recorded outcome stays and the handler is not
    // called again.
    if (launched_) return engineError(3, "the App was already launched");
    // Set before trying, so a failed launch counts too: after a missing library, a second call
    // gives code 3, not a retry.
    launched_ = true;
    AppEntryPoint entry = options_.appEntry;
    if (!entry) {
        QString path = options_.appLibraryPath.isEmpty() ? defaultAppLibraryPath() : options_.appLibraryPath;
        if (!QFileInfo::exists(path))
            return finish(engineError(1, "the App library " + path.toStdString() + " does not exist"));
        // With an absolute path QLibrary loads the very file checked above; a bare name could be
        // looked up on the system's library search path instead.
        library_.setFileName(QFileInfo(path).absoluteFilePath());
        auto resolved = resolveAppEntry(library_);
        if (!resolved) return finish(resolved.error());
        entry = resolved.value();
    }
    entry(this);
    return finish(okStatus());
}

Result<PlatformViewHandle> EngineViewController::createPlatformView(const std::string& viewType,
                                                                   const EncodableValue& creationArgs) {
    PlatformViewRegistry* registry = engine_->viewRegistry();
    const int64_t id = registry->nextViewId();
    auto widget = registry->create(viewType, id, creationArgs);
    if (!widget) return widget.error();
    return PlatformViewHandle{id, widget.value()};
}

Status EngineViewController::disposePlatformView(int64_t viewId) {
    return engine_->viewRegistry()->dispose(viewId);
}

}  // namespace pelorin::engine
