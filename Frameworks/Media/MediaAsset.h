#pragma once
// What a movie file holds: its video and audio tracks with their natural size, rotation,
// frame rate and duration. Read with libavformat; the file is closed again before returning.
#include "Frameworks/Foundation/Result.h"

#include <string>
#include <vector>

namespace pelorin::media {

enum class MediaAssetError { notFound = 1, unreadable, noVideoTrack, noPictures };

struct MediaVideoTrack {
    int streamIndex = 0;
    int naturalWidth = 0;    // as stored
    int naturalHeight = 0;
    int rotation = 0;        // clockwise degrees the picture is turned for display: 0, 90, 180, 270
    double frameRate = 0;    // nominal frames per second; 0 when unknown
    double duration = 0;     // seconds
    double estimatedDataRate = 0;  // bits per second; 0 when the stream does not say
    std::string codecName;         // libavcodec's name ("h264", "hevc", "gif")
    std::string codecTag;          // the container's four-character code ("avc1", "hvc1"); may be empty

    // The size shown, after the rotation (a 90 degree track has width and height swapped).
    int displayWidth() const { return rotation % 180 ? naturalHeight : naturalWidth; }
    int displayHeight() const { return rotation % 180 ? naturalWidth : naturalHeight; }
};

struct MediaAudioTrack {
    int streamIndex = 0;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;
    std::string codecName;
};

struct MediaAssetInfo {
    std::string path;
    std::string containerName;  // libavformat's short name ("mov,mp4,m4a,3gp,3g2,mj2", "gif")
    double duration = 0;        // seconds; the longest of the container and its tracks
    std::vector<MediaVideoTrack> videoTracks;
    std::vector<MediaAudioTrack> audioTracks;
};

// Errors: domain "MediaAsset" with a MediaAssetError code.
Result<MediaAssetInfo> probeMediaAsset(const std::string& path);

}  // namespace pelorin::media
