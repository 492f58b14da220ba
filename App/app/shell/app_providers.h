#pragma once
// The root's provider of long-lived controllers: each is made on its first read and kept for
// the process (disposed when the root goes); the settings are borrowed, never owned.
// Widgets below the root reach it with AppProviders::of(widget).
// Threads and ownership: main thread; a child of the PlatformApp widget.
#include "App/app/shell/app_scope.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

namespace pelorin::app {

class RecordingController;
class PlayerController;
class DeviceController;
class OverlayController;
class PostProcessingController;

class AppProviders : public QObject {
    Q_OBJECT
public:
    AppProviders(NativeBridge& bridge, SettingsController& settings, QObject* parent = nullptr)
        : QObject(parent), bridge_(bridge), settings_(settings) {}
    ~AppProviders() override;

    NativeBridge& bridge() const { return bridge_; }
    SettingsController& settings() const { return settings_; }
    AppScope scope() const { return {bridge_, settings_}; }

    // The five long-lived controllers of the home screen, each made on its first read. The
    // player follows the recording workflow; post-processing works on the player.
    RecordingController& recording();
    PlayerController& player();
    DeviceController& devices();
    OverlayController& overlay();
    PostProcessingController& postProcessing();

    // The one T of the process, made by `make` on the first read; later reads return it.
    template <class T>
    T& provide(const std::function<std::unique_ptr<T>()>& make) {
        auto key = std::type_index(typeid(T));
        auto it = owned_.find(key);
        if (it == owned_.end()) {
            auto made = make();
            T* raw = made.get();
            owned_.emplace(key, Holder{std::shared_ptr<void>(std::move(made))});
            order_.push_back(key);
            created_[key] += 1;
            return *raw;
        }
        return *static_cast<T*>(it->second.object.get());
    }
    template <class T>
    int createdCount() const {
        auto it = created_.find(std::type_index(typeid(T)));
        return it == created_.end() ? 0 : it->second;
    }

    // The providers of the root above `widget`, or null.
    static AppProviders* of(const QWidget* widget);

private:
    struct Holder {
        std::shared_ptr<void> object;
    };
    NativeBridge& bridge_;
    SettingsController& settings_;
    std::map<std::type_index, Holder> owned_;
    std::vector<std::type_index> order_;
    std::map<std::type_index, int> created_;
};

}  // namespace pelorin::app
