#pragma once
// Stands in for a file system that refuses flock(2), as some network ones do: every flock this
// process makes fails with ENOLCK while the object lives. The files themselves stay real.
#include "Frameworks/Foundation/FileInUse.h"

#include <cerrno>

namespace pelorin::test {

struct FlockRefused {
    FlockRefused() {
        foundation::FileInUse::setLockCallForTesting([](int, int) {
            errno = ENOLCK;
            return -1;
        });
    }
    ~FlockRefused() { foundation::FileInUse::setLockCallForTesting(nullptr); }
    FlockRefused(const FlockRefused&) = delete;
    FlockRefused& operator=(const FlockRefused&) = delete;
};

}  // namespace pelorin::test
