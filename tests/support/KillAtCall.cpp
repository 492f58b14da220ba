// Preloaded (LD_PRELOAD) into a child process that runs one file step of the program (a stop's
// promotion, a start's recovery): once armed, it counts the calls of rename, renameat, renameat2,
// link, unlink, unlinkat, write, fsync and fdatasync on paths or descriptors under the folders
// given in PELORIN_KILL_FOLDERS (':'-separated, canonical), and sends the process SIGKILL right
// before the one numbered PELORIN_KILL_AT (from 1; 0 or unset: none, only counted). The child
// arms it through pelorin_kill_at_call_arm (found with dlsym) and reads the count at the end.
// With PELORIN_KILL_NO_NOREPLACE=1 the folders' file system also acts as one without
// RENAME_NOREPLACE (EINVAL) and hard links (EPERM).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
long killAt = 0;
bool noNoReplace = false;
std::vector<std::string> folders;

bool under(const std::string& path) {
    for (const auto& f : folders)
        if (path.compare(0, f.size(), f) == 0 && (path.size() == f.size() || path[f.size()] == '/')) return true;
    return false;
}

std::string pathOfDescriptor(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

std::string pathAt(int dirfd, const char* path) {
    if (!path) return {};
    if (path[0] == '/' || dirfd == AT_FDCWD) return path;
    return pathOfDescriptor(dirfd) + "/" + path;
}

// Counts a call on `path`; the counted call numbered killAt never runs.
void step(const std::string& path) {
    if (!armed.load() || !under(path)) return;
    const long n = ++counted;
    if (killAt > 0 && n == killAt) ::kill(::getpid(), SIGKILL);
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void pelorin_kill_at_call_arm() {
    folders.clear();
    if (const char* list = std::getenv("PELORIN_KILL_FOLDERS")) {
        std::string all = list;
        for (size_t at = 0; at <= all.size();) {
            const size_t end = std::min(all.find(':', at), all.size());
            if (end > at) folders.push_back(all.substr(at, end - at));
            at = end + 1;
        }
    }
    const char* n = std::getenv("PELORIN_KILL_AT");
    killAt = n ? std::atol(n) : 0;
    const char* plain = std::getenv("PELORIN_KILL_NO_NOREPLACE");
    noNoReplace = plain && std::string(plain) == "1";
    counted = 0;
    armed = true;
}

__attribute__((visibility("default"))) long pelorin_kill_at_call_disarm() {
    armed = false;
    return counted.load();
}

int rename(const char* from, const char* to) {
    step(pathAt(AT_FDCWD, from));
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
    step(pathAt(fromDir, from));
    return real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    step(pathAt(fromDir, from));
    if (noNoReplace && armed.load() && (flags & RENAME_NOREPLACE) && under(pathAt(fromDir, from))) {
        errno = EINVAL;
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to, flags);
}
int link(const char* from, const char* to) {
    step(pathAt(AT_FDCWD, from));
    if (noNoReplace && armed.load() && under(pathAt(AT_FDCWD, from))) {
        errno = EPERM;
        return -1;
    }
    return real<int (*)(const char*, const char*)>("link")(from, to);
}
int unlink(const char* path) {
    step(pathAt(AT_FDCWD, path));
    return real<int (*)(const char*)>("unlink")(path);
}
int unlinkat(int dir, const char* path, int flags) {
    step(pathAt(dir, path));
    return real<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}
ssize_t write(int fd, const void* bytes, size_t n) {
    if (armed.load()) step(pathOfDescriptor(fd));
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, n);
}
int fsync(int fd) {
    if (armed.load()) step(pathOfDescriptor(fd));
    return real<int (*)(int)>("fsync")(fd);
}
int fdatasync(int fd) {
    if (armed.load()) step(pathOfDescriptor(fd));
    return real<int (*)(int)>("fdatasync")(fd);
}

}  // extern "C"
