#pragma once
// Heap blocks touched and freed below one kept in use, so that the heap's top cannot shrink
// past them: their pages stay resident until a memory trim hands them back. What a test sees of
// a trim is the share of their pages still resident (mincore).
#include <cstddef>
#include <vector>

namespace pelorin::test {

class FreedHeap {
public:
    // Blocks under glibc's lowest mmap threshold come from the heap: 200 of 100 KiB.
    explicit FreedHeap(std::size_t blocks = 200, std::size_t blockBytes = 100 * 1024);
    ~FreedHeap();
    FreedHeap(const FreedHeap&) = delete;
    FreedHeap& operator=(const FreedHeap&) = delete;

    // Frees the blocks (the one above them stays); from then on they wait for a trim.
    void free();
    // Of the freed blocks' whole pages, the share still resident: 1 before a trim, about 0 after.
    double residentShare() const;
    // Waits until at most half of their pages are resident, or gives up after `capMs`.
    bool waitUntilGivenBack(int capMs) const;

private:
    std::size_t blockBytes_;
    std::vector<char*> blocks_;
    char* pin_ = nullptr;
    bool freed_ = false;
};

// Waits until the memory trims already asked for (and not waiting for a hold) have run.
bool waitForAskedTrims(int capMs);

}  // namespace pelorin::test

// Under AddressSanitizer, malloc is the sanitizer's: it has no arenas and nothing to trim.
#if defined(__SANITIZE_ADDRESS__)
#define PELORIN_HEAP_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELORIN_HEAP_REPLACED 1
#endif
#endif
#ifdef PELORIN_HEAP_REPLACED
#define REQUIRE_GLIBC_HEAP() GTEST_SKIP() << "malloc is AddressSanitizer's"
#else
#define REQUIRE_GLIBC_HEAP() static_cast<void>(0)
#endif
