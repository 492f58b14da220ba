#include "Frameworks/Capture/MoviePlayableLength.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

namespace pelorin::capture {
namespace {

struct TopLevelBox {
    int64_t start = 0;
    int64_t end = 0;
    bool isFragmentHeader = false;
};

uint64_t boxNumber(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Gives false when the file ends first; a failed read is an error.
Result<bool> readBoxBytes(int fd, uint8_t* into, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, into + done, count - done, offset + int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{"Posix", errno, std::string("Cannot read a movie box: ") + std::strerror(errno)};
        if (n == 0) return false;
        done += size_t(n);
    }
    return true;
}

// The box at `offset` when the whole of it lies inside the file.
Result<std::optional<TopLevelBox>> completeBoxAt(int fd, int64_t offset, int64_t fileSize) {
    std::array<uint8_t, 16> header{};
    if (fileSize - offset < 8) return std::optional<TopLevelBox>();
    auto read = readBoxBytes(fd, header.data(), 8, offset);
    if (!read) return read.error();
    if (!*read) return std::optional<TopLevelBox>();
    uint64_t size = boxNumber(header.data(), 4);
    int64_t headerSize = 8;
    if (size == 1) {  // a 64-bit size follows the type
        if (fileSize - offset < 16) return std::optional<TopLevelBox>();
        read = readBoxBytes(fd, header.data() + 8, 8, offset + 8);
        if (!read) return read.error();
        if (!*read) return std::optional<TopLevelBox>();
        size = boxNumber(header.data() + 8, 8);
        headerSize = 16;
    } else if (size == 0) {
        // Only media data runs to the end of the file; anywhere else a zero size is where the
        // writing stopped (a file system may grow a file before its bytes land, leaving zeros).
        if (std::memcmp(header.data() + 4, "mdat", 4) != 0) return std::optional<TopLevelBox>();
        size = uint64_t(fileSize - offset);
    }
    if (size < uint64_t(headerSize) || size > uint64_t(fileSize - offset)) return std::optional<TopLevelBox>();
    return std::optional<TopLevelBox>(TopLevelBox{offset, offset + int64_t(size), std::memcmp(header.data() + 4, "moof", 4) == 0});
}

// Where the run of zero bytes that reaches the end of the file starts (the file's size when its
// last byte is not zero). Compressed pictures and sound never end in zeros: such a run is what a
// file system leaves where it grew the file before the bytes landed.
Result<int64_t> zeroTailStart(int fd, int64_t fileSize) {
    std::vector<uint8_t> chunk(64 * 1024);
    for (int64_t end = fileSize; end > 0;) {
        const int64_t start = std::max<int64_t>(0, end - int64_t(chunk.size()));
        auto read = readBoxBytes(fd, chunk.data(), size_t(end - start), start);
        if (!read) return read.error();
        if (!*read) return end;  // shorter than its size said: the walk of the boxes finds where
        for (int64_t i = end - start; i-- > 0;)
            if (chunk[size_t(i)] != 0) return start + i + 1;
        end = start;
    }
    return int64_t(0);
}

}  // namespace

Result<int64_t> playableMovieLength(int fd, int64_t fileSize) {
    const auto intactEnd = zeroTailStart(fd, fileSize);
    if (!intactEnd) return intactEnd.error();
    int64_t playable = 0;
    std::optional<int64_t> lastFragmentHeaderStart;  // of a "moof" not yet followed by a box
    for (int64_t offset = 0;;) {
        auto box = completeBoxAt(fd, offset, fileSize);
        if (!box) return box.error();
        // A box the zeros reach is cut short, as one the end of the file cuts.
        if (!*box || (*box)->end > *intactEnd) break;
        const TopLevelBox& whole = **box;
        lastFragmentHeaderStart = whole.isFragmentHeader ? std::optional<int64_t>(whole.start) : std::nullopt;
        playable = offset = whole.end;
    }
    return lastFragmentHeaderStart.value_or(playable);
}

}  // namespace pelorin::capture
