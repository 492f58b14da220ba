#pragma once
// A write past the file-size limit (`ulimit -f`) raises SIGXFSZ, whose default action ends the
// process. Ignored, the write fails with EFBIG instead and takes the same path as a full disk.
// Process-wide; call once at start, before any file or shared memory is made.

namespace pelorin::foundation {

void ignoreFileSizeLimitSignal();

}  // namespace pelorin::foundation
