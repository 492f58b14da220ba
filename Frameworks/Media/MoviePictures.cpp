#include "Frameworks/Media/MoviePictures.h"

#include "Frameworks/Capture/MoviePlayableLength.h"
#include "Frameworks/Media/FfmpegSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::media {
namespace {

std::atomic<MoviePicturesOpenCall> openCall{nullptr};

constexpr int64_t kBoxHeaderBytes = 8;  // size and type: the least a box can be
constexpr int kReadBufferBytes = 64 * 1024;

MoviePicturesAnswer cannotTell(Error why) { return {MoviePictures::unknown, std::move(why)}; }
MoviePicturesAnswer posixUnknown(int err, const std::string& what) {
    return cannotTell(Error{"Posix", err, what + ": " + std::strerror(err)});
}

// The movie's first `size` bytes as libavformat reads them, with the first failed read kept
// apart from the end.
struct MovieBytes {
    int fd = -1;
    int64_t size = 0;
    int64_t position = 0;
    int readErrno = 0;
    bool reachedEnd = false;  // the bytes up to the end were read or skipped over

    static int read(void* opaque, uint8_t* into, int count) {
        auto* self = static_cast<MovieBytes*>(opaque);
        const int64_t left = self->size - self->position;
        for (;;) {
            const ssize_t n = left > 0 ? ::pread(self->fd, into, size_t(std::min<int64_t>(count, left)), self->position) : 0;
            if (n > 0) {
                self->position += n;
                if (self->position >= self->size) self->reachedEnd = true;
                return int(n);
            }
            if (n == 0) {
                self->reachedEnd = true;
                return AVERROR_EOF;
            }
            if (errno == EINTR) continue;
            return self->failed(errno);
        }
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<MovieBytes*>(opaque);
        if (whence & AVSEEK_SIZE) return self->size;
        const int from = whence & ~AVSEEK_FORCE;
        const int64_t at = offset + (from == SEEK_CUR ? self->position : from == SEEK_END ? self->size : 0);
        if (at < 0 || (from != SEEK_SET && from != SEEK_CUR && from != SEEK_END)) return self->failed(EINVAL);
        self->position = at;
        if (at >= self->size) self->reachedEnd = true;
        return at;
    }
    int failed(int err) {
        if (!readErrno) readErrno = err;
        return AVERROR(err);
    }
};

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct IoContextDeleter {
    void operator()(AVIOContext* io) const {
        if (!io) return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

int openMovie(const std::string& path) {
    const MoviePicturesOpenCall call = openCall.load();
    return call ? call(path.c_str(), O_RDONLY | O_CLOEXEC) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// What the file says when it cannot be opened: nothing there, or too short for one box.
MoviePicturesAnswer unopened(const std::string& path, int openErrno) {
    if (openErrno == ENOENT) return {MoviePictures::none, std::nullopt};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kBoxHeaderBytes)
        return {MoviePictures::none, std::nullopt};
    return posixUnknown(openErrno, "Cannot open " + path);
}

MoviePicturesAnswer notRead(const MovieBytes& bytes, int rc, const std::string& path) {
    if (bytes.readErrno) return posixUnknown(bytes.readErrno, "Cannot read " + path);
    if (rc == AVERROR(ENOMEM)) return posixUnknown(ENOMEM, "Cannot read " + path);
    return cannotTell(Error{"FFmpeg", rc, "Cannot read " + path + " to its end: " + ff::errorText(rc)});
}

// The answer when the reader refused the file (`rc`): none when it found no movie in bytes
// read to their end.
MoviePicturesAnswer refused(const MovieBytes& bytes, int rc, const std::string& path) {
    if (!bytes.readErrno && rc == AVERROR_INVALIDDATA && bytes.reachedEnd) return {MoviePictures::none, std::nullopt};
    return notRead(bytes, rc, path);
}

bool isVideo(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// True when a video track's sample table (or a fragment read with the header) lists a sample.
bool indexesAPicture(const AVFormatContext& movie) {
    for (unsigned i = 0; i < movie.nb_streams; ++i)
        if (isVideo(*movie.streams[i]) && avformat_index_get_entries_count(movie.streams[i]) > 0) return true;
    return false;
}

// Reads the first `length` bytes of the movie as if the file ended there.
MoviePicturesAnswer readMovie(int fd, int64_t length, const std::string& path) {
    MovieBytes bytes{fd, length};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (!buffer) return posixUnknown(ENOMEM, "Cannot read " + path);
    std::unique_ptr<AVIOContext, IoContextDeleter> io(
        avio_alloc_context(buffer, kReadBufferBytes, 0, &bytes, &MovieBytes::read, nullptr, &MovieBytes::seek));
    if (!io) {
        av_free(buffer);
        return posixUnknown(ENOMEM, "Cannot read " + path);
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) return posixUnknown(ENOMEM, "Cannot read " + path);
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The recorder writes QuickTime: any other bytes are read as a broken QuickTime file.
    if (int rc = avformat_open_input(&opened, nullptr, av_find_input_format("mov"), nullptr); rc < 0)
        return refused(bytes, rc, path);
    ff::InputPtr movie(opened);
    if (indexesAPicture(*movie)) return {MoviePictures::some, std::nullopt};

    // Samples the header did not list come with fragments read one by one, up to the end.
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet) return posixUnknown(ENOMEM, "Cannot read " + path);
    for (;;) {
        const int rc = av_read_frame(movie.get(), packet.get());
        if (rc == AVERROR_EOF && !bytes.readErrno) return {MoviePictures::none, std::nullopt};
        if (rc < 0) return notRead(bytes, rc, path);
        const bool picture = isVideo(*movie->streams[packet->stream_index]) && packet->size > 0;
        av_packet_unref(packet.get());
        if (picture) return {MoviePictures::some, std::nullopt};
    }
}

MoviePicturesAnswer readUpTo(MoviePicturesAnswer answer, int64_t length) {
    if (answer.pictures != MoviePictures::unknown) answer.readLength = length;
    return answer;
}

}  // namespace

void setMoviePicturesOpenCallForTesting(MoviePicturesOpenCall call) { openCall.store(call); }

MoviePicturesAnswer probeMoviePictures(const std::string& path) {
    Descriptor file{openMovie(path)};
    if (file.fd < 0) return unopened(path, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return posixUnknown(errno, "Cannot read " + path);
    // What a cut back to what plays would leave (all of a whole movie): the answer is for those
    // bytes, so a copy of them holds what the cut file would.
    const auto playable = capture::playableMovieLength(file.fd, st.st_size);
    if (!playable) return posixUnknown(playable.error().code, "Cannot read " + path);
    if (*playable == 0) return {MoviePictures::none, std::nullopt};
    return readUpTo(readMovie(file.fd, *playable, path), *playable);
}

}  // namespace pelorin::media
