#include "Runner/MainWindow.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Logging/NativeLogger.h"

#include <QString>

namespace pelorin {

MainWindow::MainWindow(engine::EngineLaunchOptions options, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(build::kBundleName);
    resize(1280, 800);

    const QRect frame = geometry();
    engineView_ = new engine::EngineViewController(std::move(options), this);
    setCentralWidget(engineView_);
    setGeometry(frame);
    engineView_->setLaunchHandler([](const Status& status) {
        if (!status.ok())
            NativeLogger::log("ERROR", "Main", "UI library failed to start",
                              {{"error", status.error().description}});
    });

    channel_ = std::make_shared<engine::MethodChannel>("com.pelorin/screen_recorder", engineView_->engine().messenger());
    NativeLogger::setChannel(channel_);
    NativeLogger::info("Main", "Logger configured");
    // Problems met while loading the user defaults (a damaged file set aside) reach the log.
    foundation::UserDefaults::setLogHandler([](const std::string& level, const std::string& message) {
        NativeLogger::log(level, "Defaults", message);
    });
}

MainWindow::~MainWindow() {
    NativeLogger::setChannel(nullptr);
}

}  // namespace pelorin
