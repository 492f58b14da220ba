#include "App/app/home/post_processing/sidebar/background_thumbnail.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"

#include <QFile>

namespace pelorin::app {
namespace {

// One queue for every thumbnail: results come back in the order they were asked for.
foundation::SerialQueue& thumbnailQueue() {
    static foundation::SerialQueue queue("pelorin.background-thumbnail");
    return queue;
}

}  // namespace

QImage decodeBackgroundThumbnail(const QString& path, int side) {
    // Read to the end first, then decoded from memory: any kind of file reads the same way.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QImage image = QImage::fromData(file.readAll());
    if (image.isNull()) return image;
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

void loadBackgroundThumbnail(const QString& path, int side, std::function<void(QImage)> done) {
    thumbnailQueue().async([path, side, done = std::move(done)] {
        QImage image = decodeBackgroundThumbnail(path, side);
        foundation::MainQueue::async([done, image = std::move(image)] { done(image); });
    });
}

}  // namespace pelorin::app
