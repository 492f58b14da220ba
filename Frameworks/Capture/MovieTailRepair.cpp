#include "Frameworks/Capture/MovieTailRepair.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::capture {
namespace {

Error tailError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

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

bool readBoxBytes(int fd, uint8_t* into, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, into + done, count - done, offset + int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The box at `offset` when the whole of it lies inside the file.
std::optional<TopLevelBox> completeBoxAt(int fd, int64_t offset, int64_t fileSize) {
    std::array<uint8_t, 16> header{};
    if (fileSize - offset < 8 || !readBoxBytes(fd, header.data(), 8, offset)) return std::nullopt;
    uint64_t size = boxNumber(header.data(), 4);
    int64_t headerSize = 8;
    if (size == 1) {  // a 64-bit size follows the type
        if (fileSize - offset < 16 || !readBoxBytes(fd, header.data() + 8, 8, offset + 8)) return std::nullopt;
        size = boxNumber(header.data() + 8, 8);
        headerSize = 16;
    } else if (size == 0) {  // runs to the end of the file
        size = uint64_t(fileSize - offset);
    }
    if (size < uint64_t(headerSize) || size > uint64_t(fileSize - offset)) return std::nullopt;
    return TopLevelBox{offset, offset + int64_t(size), std::memcmp(header.data() + 4, "moof", 4) == 0};
}

}  // namespace

Result<int64_t> cutToLastCompleteBox(const std::string& moviePath) {
    const int fd = ::open(moviePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return tailError(errno, "Cannot open " + moviePath);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return tailError(err, "Cannot read " + moviePath);
    }
    const int64_t fileSize = st.st_size;
    int64_t keep = 0;
    std::optional<int64_t> lastFragmentHeaderStart;  // of a "moof" not yet followed by a box
    for (int64_t offset = 0;;) {
        const auto box = completeBoxAt(fd, offset, fileSize);
        if (!box) break;
        lastFragmentHeaderStart = box->isFragmentHeader ? std::optional<int64_t>(box->start) : std::nullopt;
        keep = offset = box->end;
    }
    if (lastFragmentHeaderStart) keep = *lastFragmentHeaderStart;
    int64_t cut = 0;
    if (keep > 0 && keep < fileSize) {
        if (::ftruncate(fd, keep) != 0) {
            const int err = errno;
            ::close(fd);
            return tailError(err, "Cannot cut " + moviePath);
        }
        cut = fileSize - keep;
    }
    ::close(fd);
    return cut;
}

}  // namespace pelorin::capture
