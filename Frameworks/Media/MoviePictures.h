#pragma once
// Whether a movie holds at least one picture: asked before the movie of a failed recording is
// deleted, so the answer has three values. "None" is given only when it is sure: the file was
// opened and what plays of it (below) read to its end shows no video sample, the file is not there, or
// it could not be opened but is too short to hold a single box. A file that cannot be opened or
// read (no descriptor left, no memory, no permission, an I/O error) or whose structure breaks
// off before its end is "cannot tell", with the reason.
//
// A movie whose writing stopped part way (a full disk, a kill, a crash) is answered for as a cut
// back to what plays would leave it (capture::playableMovieLength, the rule the cut goes by):
// damaged or not, a file is read up to that length only. The answer says how many bytes it holds
// for, so a caller that cannot cut the file copies the bytes the cut would keep.
//
// The file is read through a descriptor of its own under libavformat's QuickTime reader, so a
// failed read is told apart from the end of the file; reading stops at the first picture. The
// file is never written. Stateless; any thread.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::media {

enum class MoviePictures { some, none, unknown };

struct MoviePicturesAnswer {
    MoviePictures pictures = MoviePictures::unknown;
    std::optional<Error> why;  // for `unknown`: domain "Posix" (errno) or "FFmpeg" (AVERROR)
    // The bytes at the start of the file the answer holds for: its playable length (the file's
    // size for a whole movie; what a cut would leave of a damaged one). 0 when nothing plays or
    // nothing was read.
    int64_t readLength = 0;
};

MoviePicturesAnswer probeMoviePictures(const std::string& path);

// Test hook: the open(2) the probe calls (nullptr: the system's).
using MoviePicturesOpenCall = int (*)(const char* path, int flags);
void setMoviePicturesOpenCallForTesting(MoviePicturesOpenCall call);

}  // namespace pelorin::media
