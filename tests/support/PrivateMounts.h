#pragma once
// The test program's mount namespace of its own: as root, the test main unshares one whose mounts
// stay out of the system's, so the file systems a test mounts (support/SmallDisk.h) go with the
// program however it ends, a kill included. Mounting needs root with CAP_SYS_ADMIN; without it
// the tests that mount are skipped with what was refused.
#include <string>

namespace pelorin::test {

// Called by the test main while the program has one thread.
void usePrivateMounts();

// Empty once the program has its mount namespace; else what kept it from one, with errno.
const std::string& privateMountsRefused();

// The errno's name and text, as "EPERM (Operation not permitted)".
std::string errnoText(int error);

}  // namespace pelorin::test
