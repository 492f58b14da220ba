#pragma once
// Decodes the first video track of a movie into RGBA pictures in presentation order, turned
// upright by the track's rotation and optionally scaled down so the long edge fits a limit;
// or into 4:2:0 pictures (BT.709, limited range), which for a 4:2:0 BT.709 movie are the
// decoder's own frames, shared without a copy.
// Damaged packets are skipped; a file that cannot be read any further ends with an error.
// After a seek only the picture handed out is converted; the ones decoded on the way to the
// target are not, and the way there can be given up through a cancel check.
//
// Threads and ownership: one reader is used by one thread at a time (the decoder may run its
// own worker threads inside). The pictures it hands out are shared read-only and stay valid
// after the reader is gone.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/RgbaImage.h"
#include "Frameworks/Media/Yuv420Picture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin::media {

enum class VideoReadError { notFound = 1, noVideoTrack, unreadable, decoder, corrupt, cancelled };

struct DecodedVideoFrame {
    double time = 0;  // seconds from the start of the movie's time line
    SharedImage image;      // RGBA pictures
    SharedYuvPicture yuv;   // 4:2:0 pictures
};

struct VideoReaderOptions {
    int maxLongEdge = 0;      // 0: natural size
    int decoderThreads = 0;   // 0: the decoder's choice (frame threads, one per available core and one more)
    bool yuv420 = false;      // hand out 4:2:0 pictures instead of RGBA
};

class VideoFrameReader {
public:
    // Errors: domain "VideoFrameReader" with a VideoReadError code.
    static Result<std::unique_ptr<VideoFrameReader>> open(const std::string& path, VideoReaderOptions options = {});
    ~VideoFrameReader();

    int width() const;   // of the pictures handed out
    int height() const;
    double frameRate() const;
    double duration() const;

    // The next picture; no value at the end of the track.
    Result<std::optional<DecodedVideoFrame>> next();
    // Moves so that next() returns the picture shown at `seconds` (the last one starting at or
    // before it) or the first one after it.
    // A seek forward within the pictures up to the next keyframe goes on decoding from where
    // the reader is instead of starting again at the keyframe.
    Status seek(double seconds);
    // Checked after each picture decoded on the way to a seek's target; when it returns true,
    // next() gives up with `cancelled` (the reader stays usable: seek again).
    void setCancelCheck(std::function<bool()> cancelled);
    // Hands out at most `fps` pictures a second: the first of each 1/fps slot of the time line
    // (and the one a seek lands on); the others are decoded but neither converted nor handed
    // out. 0: every picture.
    void setOutputFrameRate(double fps);

    // Pictures decoded and pictures converted for handing out, since the reader was opened.
    int64_t decodedPictures() const;
    int64_t convertedPictures() const;

private:
    struct Impl;
    explicit VideoFrameReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Turns a picture clockwise by 90, 180 or 270 degrees (any other value returns it as is).
RgbaImage rotateImage(const RgbaImage& image, int clockwiseDegrees);

}  // namespace pelorin::media
