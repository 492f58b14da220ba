#pragma once
// The background image's square thumbnail: the file decoded, filled into a `side` square and
// cropped to its middle. The decode runs on one background queue, in the order asked; `done`
// gets the image (null when the file is not an image) on the main thread.
#include <QImage>
#include <QString>

#include <functional>

namespace pelorin::app {

QImage decodeBackgroundThumbnail(const QString& path, int side);
void loadBackgroundThumbnail(const QString& path, int side, std::function<void(QImage)> done);

}  // namespace pelorin::app
