#pragma once
// Where the pictures of a movie really end: the end of the last video packet the file holds
// (its presentation time plus its duration), in seconds on the track's time line. A header
// can declare far more than the file holds (a movie cut off by a crash or a copy, or a wrong
// duration field); this looks at the packets themselves. When the movie can seek, only its
// tail is read: the last keyframe whose data is in the file is found by halving the declared
// span, and the packets from there to the end are read. Otherwise every packet is read
// (without decoding).
//
// Threads: runs on the caller's thread; opens and closes the file itself.
#include "Frameworks/Foundation/Result.h"

#include <string>

namespace pelorin::media {

struct VideoTrackEnd {
    double end = 0;       // seconds: where the last picture stops being shown
    double declared = 0;  // the longest span the header declares (track or movie); 0 when unknown
};

// Errors: domain "MediaAsset" (notFound, unreadable, noVideoTrack, noPictures).
Result<VideoTrackEnd> measureVideoTrackEnd(const std::string& path);

}  // namespace pelorin::media
