#include "Frameworks/Foundation/ProcessMemory.h"

#include <malloc.h>

#include <atomic>

namespace pelorin::foundation {
namespace {
std::atomic<bool> oneArena{false};
}

void useOneArena() {
    if (mallopt(M_ARENA_MAX, 1) == 1) oneArena = true;
}

bool usesOneArena() { return oneArena; }

bool returnFreedMemory() { return oneArena && malloc_trim(0) == 1; }

}  // namespace pelorin::foundation
