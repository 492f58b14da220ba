#pragma once
// How much of a QuickTime file plays: the file is a row of top-level boxes, each starting with
// its size, and a player refuses the whole file when the last box claims more bytes than the
// file holds. What plays ends with the last complete box; a movie fragment header ("moof") left
// without the media data after it does not count, since its samples point past the end. A box
// of size 0 "runs to the end of the file" only when it is media data ("mdat"): anywhere else it
// is the zeros a file system leaves where a crash stopped the writing, and what plays ends before.
//
// Reads through the caller's descriptor with pread(2), so its offset stays where it was; writes
// nothing. Stateless; any thread.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>

namespace pelorin::capture {

// The length of the complete boxes at the start of the file, without a trailing fragment header
// (0 when the file holds no complete box). Errors: domain "Posix", errno of a failed read.
Result<int64_t> playableMovieLength(int fd, int64_t fileSize);

}  // namespace pelorin::capture
