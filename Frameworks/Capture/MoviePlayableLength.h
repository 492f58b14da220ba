#pragma once
// How much of a fragmented QuickTime file plays when its writing stopped part way (a full disk,
// a kill, a crash, a power loss): the one rule for the cut back, the copy made where the cut
// cannot be, and the pictures probe. The file is a row of top-level boxes, each starting with
// its size; what plays ends with the last whole fragment ("moof" and the "mdat" after it) before
// the first damage:
//   - a box that claims more bytes than the file holds (a player refuses the whole file);
//   - a run of zero bytes that reaches the end of the file: a file system may grow a file before
//     its bytes land, and compressed pictures and sound never end in zeros. The box the run
//     starts in is damaged, and so is its fragment.
// A fragment header left without its media data does not play either, since its samples point
// past it. A box of size 0 "runs to the end of the file" only when it is media data ("mdat"):
// anywhere else it is where the writing stopped. A whole movie, which ends with its fragment
// index ("mfra"), plays as it is.
//
// Reads through the caller's descriptor with pread(2), so its offset stays where it was; writes
// nothing. Stateless; any thread.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>

namespace pelorin::capture {

// The length of the undamaged boxes at the start of the file, without a trailing fragment header
// (0 when the file holds none). Errors: domain "Posix", errno of a failed read.
Result<int64_t> playableMovieLength(int fd, int64_t fileSize);

}  // namespace pelorin::capture
