#pragma once
// The one window that hosts the UI engine's view. Its set-up runs in one pass on the main
// thread in the constructor, so it is complete before the first channel message from the UI
// is handled (the engine launches the App from a later turn of the event loop).
#include "Engine/Engine.h"
#include "Engine/MethodChannel.h"

#include <QMainWindow>
#include <memory>

namespace pelorin {

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(engine::EngineLaunchOptions options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    engine::EngineViewController* engineView() const { return engineView_; }
    const std::shared_ptr<engine::MethodChannel>& channel() const { return channel_; }

private:
    engine::EngineViewController* engineView_ = nullptr;  // owned through Qt parenting
    std::shared_ptr<engine::MethodChannel> channel_;
};

}  // namespace pelorin
