#pragma once
// Cuts a movie that stopped part way (a full disk, a kill) back to what plays: a QuickTime file
// is a row of top-level boxes, each starting with its size, and a player refuses the whole file
// when the last box claims more bytes than the file holds. The file is cut at the end of its last
// complete box; a movie fragment header ("moof") left without the media data after it is cut too,
// since its samples point past the end. The cut file keeps its modification time: a repair adds
// nothing, and what is old stays old to the clean-ups that go by that time.
//
// Only for a movie no one is writing any more. Stateless; any thread.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <string>

namespace pelorin::capture {

// Gives the number of bytes cut (0: the file ends with a complete box, or holds none at all and
// is left as it is). Errors: domain "Posix", code errno.
Result<int64_t> cutToLastCompleteBox(const std::string& moviePath);

}  // namespace pelorin::capture
