#pragma once
// Whether a movie holds at least one picture: asked before the movie of a failed recording is
// deleted, so the answer has three values. "None" is given only when it is sure: the file was
// opened and read to its end and its structure shows no video sample, the file is not there, or
// it could not be opened but is too short to hold a single box. A file that cannot be opened or
// read (no descriptor left, no memory, no permission, an I/O error) or whose structure breaks
// off before its end is "cannot tell", with the reason.
//
// A movie stopped mid-write (a full disk, a kill) ends inside a box, and the reader may give up
// on the whole file though its earlier fragments play: such a file is answered for as if it
// ended with its last complete box, as a cut back to what plays would leave it; the answer says
// how many bytes it holds for, so a caller that cannot cut the file can copy what plays.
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
    // The bytes at the start of the file the answer holds for: the file's size, or, for a file
    // the reader gave up on as a whole, its playable length (what a cut would leave). 0 when
    // nothing was read.
    int64_t readLength = 0;
};

MoviePicturesAnswer probeMoviePictures(const std::string& path);

// Test hook: the open(2) the probe calls (nullptr: the system's).
using MoviePicturesOpenCall = int (*)(const char* path, int flags);
void setMoviePicturesOpenCallForTesting(MoviePicturesOpenCall call);

}  // namespace pelorin::media
