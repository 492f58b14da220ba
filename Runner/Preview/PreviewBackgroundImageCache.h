#pragma once
// Downscaled background images for the preview canvas, decoded once per path and 64-pixel
// size bucket. Safe to use from several threads (the view's background-image queue decodes
// while the main thread may read). Failures are not cached, so a later call tries again.
#include <QImage>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pelorin {

class PreviewBackgroundImageCache {
public:
    // The bucket for a render size: ceil(max(w, h) / 64) * 64, at least 64.
    static int sizeBucket(double width, double height);
    static std::string key(const std::string& path, int bucket);

    // The image at `path` scaled so its longer side is the bucket of (width, height), with its
    // orientation applied; absent when the file is missing or not an image.
    std::optional<QImage> image(const std::string& path, double width, double height);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, QImage> cache_;
};

}  // namespace pelorin
