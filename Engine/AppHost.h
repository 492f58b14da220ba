#pragma once
// The contract between the engine and the App UI library.
//
// The App shared library exports `extern "C" void PelorinAppMain(pelorin::engine::AppHost*)`.
// The engine's view controller calls it once, on the main thread, from the event loop
// (a queued call after the controller was constructed, so the native window's set-up has
// finished before any App code runs). The App builds its UI into rootWidget(), talks to the
// native side only through messenger() (the UI end of the in-process messenger) and embeds
// native views made by the host's registered factories.
//
// Threads: every AppHost operation is main-thread only.
// Ownership: the host (the EngineViewController) owns itself and outlives the App's use of
// it; the pointer stays valid while the controller exists. The root widget belongs to the
// host; widgets the App creates inside it are owned through Qt parenting. A platform view
// returned by createPlatformView is owned by the registry until the App parents it; either
// way, disposePlatformView destroys it.
#include "Engine/BinaryMessenger.h"
#include "Engine/EncodableValue.h"
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <string>

class QWidget;

namespace pelorin::engine {

struct PlatformViewHandle {
    int64_t viewId = 0;
    QWidget* widget = nullptr;
};

class AppHost {
public:
    virtual ~AppHost() = default;
    // The UI end of the messenger: channels the App opens go to the native handlers.
    virtual BinaryMessenger* messenger() = 0;
    // The widget to build the UI into (the engine's view, the main window's content).
    virtual QWidget* rootWidget() = 0;
    // Makes a native view of `viewType` with `creationArgs` (passed through the standard
    // codec); the host picks the id. Error for an unknown type or a failing factory.
    virtual Result<PlatformViewHandle> createPlatformView(const std::string& viewType,
                                                         const EncodableValue& creationArgs) = 0;
    // Destroys the view (on the main thread, after the current event). Error for an unknown id.
    virtual Status disposePlatformView(int64_t viewId) = 0;
};

// The App's entry point, and the symbol name it is exported under.
using AppEntryPoint = void (*)(AppHost*);
inline constexpr const char* kAppEntrySymbol = "PelorinAppMain";

}  // namespace pelorin::engine
