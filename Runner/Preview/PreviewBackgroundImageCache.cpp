#include "Runner/Preview/PreviewBackgroundImageCache.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace pelorin {

int PreviewBackgroundImageCache::sizeBucket(double width, double height) {
    const double longEdge = std::max(width, height);
    if (!std::isfinite(longEdge) || longEdge <= 64) return 64;
    return std::max(64, int(std::ceil(longEdge / 64.0)) * 64);
}

std::string PreviewBackgroundImageCache::key(const std::string& path, int bucket) {
    return path + "#" + std::to_string(bucket);
}

namespace {

std::optional<QImage> readThumbnail(const std::string& path, int bucket) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && std::max(full.width(), full.height()) > bucket)
        reader.setScaledSize(full.scaled(bucket, bucket, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull()) return std::nullopt;
    if (std::max(img.width(), img.height()) > bucket)
        img = img.scaled(bucket, bucket, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

std::optional<QImage> PreviewBackgroundImageCache::image(const std::string& path, double width, double height) {
    const int bucket = sizeBucket(width, height);
    const std::string k = key(path, bucket);
    {
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(k); it != cache_.end()) return it->second;
    }
    auto thumb = readThumbnail(path, bucket);
    if (!thumb) return std::nullopt;
    std::lock_guard lock(mutex_);
    cache_.emplace(k, *thumb);
    return thumb;
}

}  // namespace pelorin
