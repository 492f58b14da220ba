/*
 * Compares the current camera ids with the last list seen and calls the handler when they differ.
 * A directory change starts the settle timer, whose timeout runs the same comparison as the public
 * check(). The constructor records the starting list without reporting it.
 */
#include "Frameworks/Capture/CameraDeviceWatcher.h"

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>

namespace pelorin::capture {

namespace {
std::vector<std::string> idsOf(const std::vector<CameraDevice>& cameras) {
    std::vector<std::string> ids;
    for (const auto& c : cameras) ids.push_back(c.uniqueID);
    return ids;
}
}  // namespace

struct CameraDeviceWatcher::Impl {
    std::shared_ptr<CameraSystem> system;
    Handler onChange;
    QFileSystemWatcher watcher;
    QTimer settle;
    std::vector<std::string> last;

    void check() {
        auto now = system->devices();
        auto ids = idsOf(now);
        if (ids == last) return;
        // Stored before the handler runs, so a handler that calls check() compares with the new
        // list and does not get the same change again.
        last = std::move(ids);
        if (onChange) onChange(now);
    }
};

CameraDeviceWatcher::CameraDeviceWatcher(std::shared_ptr<CameraSystem> system, Handler onChange)
    : impl_(std::make_unique<Impl>()) {
    impl_->system = std::move(system);
    impl_->onChange = std::move(onChange);
    impl_->last = idsOf(impl_->system->devices());
    impl_->settle.setSingleShot(true);
    impl_->settle.setInterval(300);
    Impl* raw = impl_.get();
    QObject::connect(&impl_->settle, &QTimer::timeout, [raw] { raw->check(); });
    // start() on a running timer begins its interval again, so the check waits for the folder to
    // fall quiet.
    QObject::connect(&impl_->watcher, &QFileSystemWatcher::directoryChanged, [raw] { raw->settle.start(); });
    impl_->watcher.addPath(QString::fromStdString(impl_->system->deviceFolder()));
}

CameraDeviceWatcher::~CameraDeviceWatcher() = default;

void CameraDeviceWatcher::check() { impl_->check(); }

}  // namespace pelorin::capture
