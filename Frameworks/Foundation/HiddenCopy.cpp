/*
 * Copies a file under a hidden name, then moves it to its destination in a second step. make()
 * opens the source, creates the hidden file, and wraps it in a HiddenCopy before any byte is
 * written, so a failure from there on deletes it through the destructor. putInPlace() renames the
 * file and gives up ownership. A non-empty path_ means the object still has a file to delete;
 * moves, drop() and putInPlace() all keep to that.
 */
#include "Frameworks/Foundation/HiddenCopy.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenBeside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <utility>
#include <vector>

namespace pelorin::foundation {
namespace {

Error copyError(int err, const std::string& what) { return Error{"Posix", err, what + ": " + std::strerror(err)}; }

// Every byte of `in` into `out`, or its first `length`; the first failure.
Status copyAllBytes(int in, int out, const std::string& source, const std::string& copy, std::optional<int64_t> length) {
    char buf[1 << 16];
    // Without a length the limit is INT64_MAX, in effect the whole file. A source shorter than
    // `length` is no error: the read of 0 bytes ends the copy.
    for (int64_t left = length.value_or(INT64_MAX); left > 0;) {
        // With length 100000 the reads ask for at most 65536 bytes, then for no more than what is
        // left.
        const ssize_t n = ::read(in, buf, size_t(std::min<int64_t>(sizeof buf, left)));
        if (n == 0) return okStatus();
        if (n < 0) {
            if (errno == EINTR) continue;
            return copyError(errno, "cannot read " + source);
        }
        // write() may take fewer bytes than asked, so the rest is offered again from `done`.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return copyError(errno, "cannot write " + copy);
            }
            done += w;
        }
        left -= n;
    }
    return okStatus();
}

// A new empty hidden file beside `destination`, open for writing; its path in `path`.
int createHidden(const std::string& destination, std::string& path) {
    const std::string name = hiddenBesideTemplate(destination, kHiddenCopyKind);
    // mkostemp writes the chosen letters over the X's, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0) path = buffer.data();
    return fd;
}

}  // namespace

Result<HiddenCopy> HiddenCopy::make(const std::string& source, const std::string& destination, std::optional<int64_t> length) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return copyError(errno, "cannot open " + source);
    std::string path;
    const int out = createHidden(destination, path);
    if (out < 0) {
        // Saved first, because close() may change errno.
        const int err = errno;
        ::close(in);
        return copyError(err, "cannot create a copy beside " + destination);
    }
    // Marked while it exists, so no clean-up takes it for a leftover; unmarked where no mark can be had.
    std::optional<FileInUse> mark;
    // The mark gets a descriptor of its own, since `out` is closed below while the mark has to
    // last as long as the copy.
    if (const int marked = ::dup(out); marked >= 0) {
        if (auto m = FileInUse::adopt(marked)) mark = std::move(m).value();
    }
    HiddenCopy copy(path, destination, std::move(mark));
    // mkostemp creates the file readable by its owner alone; fchmod sets 0644 whatever the umask
    // is.
    Status result = ::fchmod(out, 0644) == 0 ? okStatus() : Status(copyError(errno, "cannot set the mode of " + path));
    if (result) result = copyAllBytes(in, out, source, path, length);
    ::close(in);
    // close() can report a write error that came late. An earlier failure is kept, as it names the
    // first cause.
    if (::close(out) != 0 && result) result = copyError(errno, "cannot write " + path);
    if (result) result = FileSystem::syncFile(path);
    if (!result) return result.error();  // the copy's destructor deletes it
    const auto identity = FileSystem::identityOf(path);
    if (!identity) return copyError(errno, "cannot read " + path);
    copy.identity_ = *identity;
    return Result<HiddenCopy>(std::move(copy));
}

bool HiddenCopy::isLeftover(const std::string& name) {
    // Narrower than isHiddenBeside: ".a.txt.copy-Ab12Z9" matches, while the "tmp" and "export"
    // kinds do not.
    static const std::regex kHidden(R"(^\..+\.copy-[A-Za-z0-9]{6}$)");
    return std::regex_match(name, kHidden);
}

Status HiddenCopy::putInPlace(const FileSystem::ReservationMade& onReserved) {
    if (path_.empty()) return copyError(ENOENT, "no copy to put in place as " + destination_);
    // When the rename fails, path_ and mark_ stay as they are, so the copy is still owned and can
    // be tried again or deleted.
    if (auto renamed = FileSystem::renameWithoutReplacing(path_, destination_, onReserved); !renamed) return renamed;
    path_.clear();
    mark_.reset();
    return okStatus();
}

HiddenCopy::HiddenCopy(std::string path, std::string destination, std::optional<FileInUse> mark)
    : path_(std::move(path)), destination_(std::move(destination)), mark_(std::move(mark)) {}

// A moved-from string need not be empty, and a moved-from optional still holds a value. Hence the
// exchange and the reset: otherwise both objects could delete the same file.
HiddenCopy::HiddenCopy(HiddenCopy&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      destination_(std::move(other.destination_)),
      mark_(std::move(other.mark_)),
      identity_(other.identity_) {
    other.mark_.reset();
}

HiddenCopy& HiddenCopy::operator=(HiddenCopy&& other) noexcept {
    // Without this test a self-move would delete the object's own file in drop().
    if (this == &other) return *this;
    drop();
    path_ = std::exchange(other.path_, {});
    destination_ = std::move(other.destination_);
    mark_ = std::move(other.mark_);
    other.mark_.reset();
    identity_ = other.identity_;
    return *this;
}

HiddenCopy::~HiddenCopy() { drop(); }

void HiddenCopy::drop() {
    // The file goes before its mark does, so it is never left unmarked under its hidden name here.
    if (!path_.empty()) FileSystem::removeFile(path_);
    path_.clear();
    mark_.reset();
}

}  // namespace pelorin::foundation
