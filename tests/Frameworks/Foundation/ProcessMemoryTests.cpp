// What a finished piece of work freed goes back to the system once the process uses one arena:
// freed blocks below a block still in use (the heap's top cannot shrink past it) stay resident
// until returnFreedMemory() hands their pages back.
#include "Frameworks/Foundation/ProcessMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using namespace pelorin::foundation;

namespace {

long residentKiB() {
    long size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

TEST(ProcessMemory, FreedBlocksBelowOneInUseGoBackToTheSystem) {
    useOneArena();
    ASSERT_TRUE(usesOneArena());
    // Blocks under the mmap threshold come from the heap; the last one stays in use above them.
    constexpr size_t kBlock = 100 * 1024, kBlocks = 200;
    std::vector<char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
        std::memset(blocks.back(), 1, kBlock);
    }
    char* pin = static_cast<char*>(std::malloc(kBlock));
    std::memset(pin, 1, kBlock);
    for (char* b : blocks) std::free(b);
    const long before = residentKiB();

    EXPECT_TRUE(returnFreedMemory());

    const long givenBack = before - residentKiB();
    EXPECT_GT(givenBack, long(kBlock * kBlocks / 1024) / 2) << "the freed blocks' pages stayed resident";
    std::free(pin);
}
