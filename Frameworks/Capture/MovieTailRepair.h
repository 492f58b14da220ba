#pragma once
// Cuts a movie that stopped part way (a full disk, a kill, a power loss) back to what plays, by
// the rule of playableMovieLength: the end of its last whole fragment before a box cut short or
// a run of zeros to the end of the file. The cut file keeps its modification time: a repair adds
// nothing, and what is old stays old to the clean-ups that go by that time.
//
// Only for a movie no one is writing any more. Stateless; any thread.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <string>

namespace pelorin::capture {

// Gives the number of bytes cut (0: the file plays whole, or holds no whole box at all and is
// left as it is). Errors: domain "Posix", code errno.
Result<int64_t> cutToLastCompleteBox(const std::string& moviePath);

}  // namespace pelorin::capture
