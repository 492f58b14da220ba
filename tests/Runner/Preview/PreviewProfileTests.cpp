/*
 * Checks how the preview picks its render size and how it caches background images. The profile
 * tests feed a table of view sizes, densities, targets and frame rate hints through one
 * calculation and compare the results. The cache tests work on real files and depend on their
 * order of steps: an image is loaded, its file deleted, and later requests show whether they were
 * served from memory or had to decode again.
 */
#include "Runner/Preview/PreviewBackgroundImageCache.h"
#include "Runner/Preview/PreviewProfile.h"
#include "support/TempFiles.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fstream>

namespace pelorin {
namespace {

struct ProfileCase {
    const char* why;
    int fpsHint;
    double viewW, viewH, backing, targetW, targetH;
    double renderW, renderH, scale;
    int fps;
};

// The target is fitted into the view's pixels and then under the cap. 960 x 540 at 2x is 1920 x
// 1080, capped to 1440 x 810, and 1440 / 1920 gives 0.75. The portrait case has 1600 x 1200
// pixels, where height decides: 1200 / 1920 = 0.625 and 1080 x 0.625 = 675.
constexpr ProfileCase kProfileCases[] = {
    {"1080p canvas in a 2x view is capped at 1440", 60, 960, 540, 2, 1920, 1080, 1440, 810, 0.75, 30},
    {"portrait canvas keeps its long edge under the cap", 30, 800, 600, 2, 1080, 1920, 675, 1200, 0.625, 30},
    {"1x screen uses the view's own pixels", 24, 400, 300, 1, 1920, 1080, 400, 225, 400.0 / 1920.0, 24},
    {"view not laid out yet takes the ceiling", 0, 0, 0, 2, 1280, 720, 1440, 810, 1.125, 30},
    {"same view on a 1x screen renders at view size", 60, 960, 540, 1, 1920, 1080, 960, 540, 0.5, 30},
    {"hint 29 stays", 29, 960, 540, 1, 1920, 1080, 960, 540, 0.5, 29},
    {"negative hint gives 30", -5, 960, 540, 1, 1920, 1080, 960, 540, 0.5, 30},
    {"zero backing scale counts as 2", 30, 400, 225, 0, 1920, 1080, 800, 450, 800.0 / 1920.0, 30},
    {"zero and negative target sides count as 1", 30, 0, 0, 2, 0, -4, 1440, 1440, 1440, 30},
};

TEST(PreviewProfileTest, MakesRenderSizeScaleAndFps) {
    for (const auto& c : kProfileCases) {
        SCOPED_TRACE(c.why);
        const auto p = PreviewProfile::make(c.fpsHint, c.viewW, c.viewH, c.backing, c.targetW, c.targetH, 1440);
        EXPECT_EQ(p.canvasRenderWidth, c.renderW);
        EXPECT_EQ(p.canvasRenderHeight, c.renderH);
        EXPECT_NEAR(p.renderScale, c.scale, 1e-9);
        EXPECT_EQ(p.fps, c.fps);
        EXPECT_EQ(p.maxLongEdge, 1440);
    }
}

TEST(PreviewProfileTest, ProfilesDifferingOnlyInCeilingAreNotEqual) {
    // A 100 x 100 view is far below both ceilings, so the computed sizes agree and only the stored
    // ceiling can differ.
    const auto a = PreviewProfile::make(30, 100, 100, 1, 1920, 1080, 1440);
    const auto b = PreviewProfile::make(30, 100, 100, 1, 1920, 1080, 2000);
    EXPECT_EQ(a.canvasRenderWidth, b.canvasRenderWidth);
    EXPECT_NE(a, b);
    EXPECT_EQ(PreviewProfile::defaultMaxLongEdge(), 1440);
}

TEST(PreviewBackgroundImageCacheTest, BucketsShareOneDecodedImage) {
    EXPECT_EQ(PreviewBackgroundImageCache::sizeBucket(10, 20), 64);
    // The longer side is rounded up to a multiple of 64, at least 64: 800 and 810 both give 13 x
    // 64 = 832, 900 gives 960.
    EXPECT_EQ(PreviewBackgroundImageCache::sizeBucket(800, 450), 832);
    EXPECT_EQ(PreviewBackgroundImageCache::sizeBucket(810, 456), 832);
    EXPECT_EQ(PreviewBackgroundImageCache::sizeBucket(900, 506), 960);

    const auto path = test::tempFile("preview-bg", "bg.png");
    QImage src(2000, 1000, QImage::Format_RGB32);
    src.fill(qRgb(200, 10, 20));
    ASSERT_TRUE(src.save(QString::fromStdString(path)));

    PreviewBackgroundImageCache cache;
    auto a = cache.image(path, 800, 450);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width(), 832);
    EXPECT_EQ(a->height(), 416);
    EXPECT_EQ(QColor(a->pixel(10, 10)), QColor(200, 10, 20));
    // Same bucket: the cached image comes back even after the file is gone.
    std::remove(path.c_str());
    auto b = cache.image(path, 810, 456);
    ASSERT_TRUE(b);
    // Copies of a QImage that share their pixels have the same cacheKey, so this proves one
    // decoded image, not two equal ones.
    EXPECT_EQ(a->cacheKey(), b->cacheKey());
    EXPECT_FALSE(cache.image(path, 900, 506)) << "a new bucket decodes again and the file is gone";
}

TEST(PreviewBackgroundImageCacheTest, NonImageGivesNothingEveryTime) {
    const auto path = test::tempFile("preview-bg", "not-an-image.png");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // cache reads it.
    std::ofstream(path) << "plain text, not a picture";
    PreviewBackgroundImageCache cache;
    EXPECT_FALSE(cache.image(path, 100, 100));
    EXPECT_FALSE(cache.image(path, 100, 100));
    EXPECT_FALSE(cache.image("/nonexistent/folder/bg.png", 100, 100));
}

}  // namespace
}  // namespace pelorin
