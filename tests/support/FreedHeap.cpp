/*
 * Builds freed heap memory that only a trim can hand back, and measures how much of it is still
 * resident. The constructor touches the blocks and pins the heap above them, free() releases them,
 * and residentShare() then asks the kernel about their old addresses. The waits poll through
 * pumpUntil, so the main event loop keeps running meanwhile.
 */
#include "support/FreedHeap.h"

#include "Frameworks/Foundation/ProcessMemory.h"
#include "support/EventLoop.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelorin::test {

FreedHeap::FreedHeap(std::size_t blocks, std::size_t blockBytes) : blockBytes_(blockBytes) {
    for (std::size_t i = 0; i < blocks; ++i) {
        blocks_.push_back(static_cast<char*>(std::malloc(blockBytes)));
        std::memset(blocks_.back(), 1, blockBytes);
    }
    // Allocated after the blocks so that it lies above them; it must outlive free().
    pin_ = static_cast<char*>(std::malloc(blockBytes));
    std::memset(pin_, 1, blockBytes);
}

FreedHeap::~FreedHeap() {
    free();
    std::free(pin_);
}

void FreedHeap::free() {
    // The destructor calls this too, so the flag prevents a double free. The pointers stay in
    // blocks_ as addresses to measure.
    if (freed_) return;
    for (char* b : blocks_) std::free(b);
    freed_ = true;
}

double FreedHeap::residentShare() const {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::size_t pages = 0, resident = 0;
    for (char* b : blocks_) {
        // The whole pages inside the block: its first bytes hold the allocator's own links.
        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(b) + page - 1) / page * page;
        // With 4096-byte pages, a block of 102400 bytes at 4112 gives first 8192 and end 106496:
        // 24 whole pages.
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(b) + blockBytes_) / page * page;
        if (end <= first) continue;
        std::vector<unsigned char> in((end - first) / page);
        pages += in.size();
        // A range no longer mapped counts as handed back.
        if (mincore(reinterpret_cast<void*>(first), end - first, in.data()) != 0) continue;
        // Only the lowest bit of each mincore byte tells residency.
        for (unsigned char c : in) resident += c & 1;
    }
    return pages ? double(resident) / double(pages) : 0.0;
}

bool FreedHeap::waitUntilGivenBack(int capMs) const {
    return pumpUntil([this] { return residentShare() <= 0.5; }, capMs);
}

bool waitForAskedTrims(int capMs) {
    // Shared with the callback, which may still run after this wait has given up and returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    foundation::afterPendingTrims([done] { *done = true; });
    return pumpUntil([done] { return done->load(); }, capMs);
}

}  // namespace pelorin::test
