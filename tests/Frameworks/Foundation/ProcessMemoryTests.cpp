// One arena for every thread, and the trims that hand what a finished piece of work freed back
// to the system: freed blocks below a block still in use (the heap's top cannot shrink past
// them) stay resident until a trim, which runs on the trim queue and waits while a hold lives.
#include "Frameworks/Foundation/ProcessMemory.h"

#include "support/EventLoop.h"
#include "support/FreedHeap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace pelorin::foundation;
using namespace pelorin::test;

namespace {

// As Pelorin's main does: before any thread.
const bool oneArenaFromTheStart = (useOneArena(), true);

}  // namespace

// The main arena grows the program's break; every other arena is a heap mapped elsewhere.
TEST(ProcessMemory, AThreadsBlocksComeFromTheMainArena) {
    REQUIRE_GLIBC_HEAP();
    ASSERT_TRUE(oneArenaFromTheStart && usesOneArena());
    bool belowTheBreak = false;
    std::thread([&] {
        void* block = std::malloc(64 * 1024);
        belowTheBreak = static_cast<char*>(block) < static_cast<char*>(sbrk(0));
        std::free(block);
    }).join();
    EXPECT_TRUE(belowTheBreak) << "a thread's block came from an arena of its own";
}

TEST(ProcessMemory, FreedBlocksGoBackOnTheTrimQueueOnceNoHoldLives) {
    REQUIRE_GLIBC_HEAP();
    FreedHeap heap;
    std::optional<TrimHold> recording;
    recording.emplace();
    heap.free();
    returnFreedMemory();
    ASSERT_TRUE(waitForAskedTrims(kMinuteMs)) << "the trim queue did not answer";
    EXPECT_GT(heap.residentShare(), 0.9) << "a trim ran while a hold lived";

    recording.reset();
    EXPECT_TRUE(heap.waitUntilGivenBack(kMinuteMs)) << "the freed blocks' pages stayed resident after the hold went";
}
