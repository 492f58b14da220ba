#pragma once
// A bound on how deeply JSON text nests. Every reader of a file that may come from outside
// checks it before parsing: a deeper file is treated as unreadable, so nothing downstream
// (parsers, decoders that walk the value) recurses without limit. Stateless; any thread.
#include <string_view>

namespace pelorin::foundation {

// Deeper than any file the program writes, far below what exhausts a thread's stack.
inline constexpr int kMaxJsonNesting = 64;

// True when no array or object in `text` lies deeper than `maxDepth` levels. Brackets inside
// strings (with their escapes) do not count; the text need not be valid JSON.
bool jsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonNesting);

}  // namespace pelorin::foundation
