/*
 * Opens the movie for reading and writing, asks playableMovieLength how much of it plays and
 * truncates the file there through the same descriptor.
 */
#include "Frameworks/Capture/MovieTailRepair.h"

#include "Frameworks/Capture/MoviePlayableLength.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::capture {
namespace {

Error tailError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<int64_t> cutToLastCompleteBox(const std::string& moviePath) {
    const Descriptor movie{::open(moviePath.c_str(), O_RDWR | O_CLOEXEC)};
    if (movie.fd < 0) return tailError(errno, "Cannot open " + moviePath);
    struct stat st {};
    if (::fstat(movie.fd, &st) != 0) return tailError(errno, "Cannot read " + moviePath);
    const int64_t fileSize = st.st_size;
    auto keep = playableMovieLength(movie.fd, fileSize);
    // The errno is carried over and the message made anew, to name the path that
    // playableMovieLength is not given.
    if (!keep) return tailError(keep.error().code, "Cannot read " + moviePath);
    if (*keep == 0 || *keep == fileSize) return int64_t(0);
    // Truncating changes the modification time, so the time fstat read is put back afterwards. A
    // file of 1000 bytes that plays up to 900 gives 100.
    if (::ftruncate(movie.fd, *keep) != 0) return tailError(errno, "Cannot cut " + moviePath);
    // A repair adds nothing: the movie keeps its age, which the clean-up of old files goes by.
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(movie.fd, times);
    return fileSize - *keep;
}

}  // namespace pelorin::capture
