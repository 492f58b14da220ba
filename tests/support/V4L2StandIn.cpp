// The stand-in camera of V4L2StandIn.h: C library entry points that answer for its node and
// pass every other call through to the next definition (the C library's).
#include "support/V4L2StandIn.h"
#include "support/V4L2StandInDevice.h"

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>

namespace {

using namespace pelorin::test::v4l2;

// Looks past this library in the loader's search order. A plain call by name from here would bind
// to the entry points below and recurse.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
using MunmapFn = int (*)(void*, size_t);

// Each of these lookups runs once, on first use, and that first use may come from several threads.
// Function-local statics also serve a call that arrives before this library's own globals are
// initialised.
OpenFn realOpen() { static auto f = next<OpenFn>("open"); return f; }
OpenFn realOpen64() { static auto f = next<OpenFn>("open64"); return f; }
OpenAtFn realOpenAt() { static auto f = next<OpenAtFn>("openat"); return f; }
OpenAtFn realOpenAt64() { static auto f = next<OpenAtFn>("openat64"); return f; }
CloseFn realClose() { static auto f = next<CloseFn>("close"); return f; }
IoctlFn realIoctl() { static auto f = next<IoctlFn>("ioctl"); return f; }
MmapFn realMmap() { static auto f = next<MmapFn>("mmap"); return f; }
MmapFn realMmap64() { static auto f = next<MmapFn>("mmap64"); return f; }
MunmapFn realMunmap() { static auto f = next<MunmapFn>("munmap"); return f; }

// Never destroyed: calls may come during the program's exit.
StandInDevice& standIn() {
    // The device gets the real functions, since its own calls through the entry points below would
    // come back to it while it holds its lock.
    static StandInDevice* s = new StandInDevice(Libc{realMmap(), realMunmap(), realClose()});
    return *s;
}

int openWith(OpenFn real, const char* path, int flags, va_list args) {
    if (standIn().isNode(path)) return standIn().openNode(flags);
    // The mode is taken from the variable arguments when the flags carry bits of O_CREAT or
    // O_TMPFILE, else it is 0, which a plain open ignores.
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
    return real(path, flags, mode);
}

int openAtWith(OpenAtFn real, int dir, const char* path, int flags, va_list args) {
    // An absolute path makes `dir` irrelevant, so it is compared whatever `dir` is. A path
    // relative to a real directory descriptor goes to the C library.
    if ((dir == AT_FDCWD || (path && path[0] == '/')) && standIn().isNode(path)) return standIn().openNode(flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
    return real(dir, path, flags, mode);
}

}  // namespace

extern "C" {

// `camera` must not be null; the device keeps a copy, so the caller's object may go afterwards.
void pelorin_v4l2_standin_set(const Camera* camera) { standIn().set(*camera); }
void pelorin_v4l2_standin_seen(Seen* seen) { *seen = standIn().seen(); }

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openWith(realOpen(), path, flags, args);
    va_end(args);
    return fd;
}

// Programs built for 64-bit file offsets call the names ending in 64, so both spellings need an
// entry point.
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openWith(realOpen64(), path, flags, args);
    va_end(args);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openAtWith(realOpenAt(), dir, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openAtWith(realOpenAt64(), dir, path, flags, args);
    va_end(args);
    return fd;
}

int close(int fd) {
    // The descriptor is forgotten before it is really closed: once closed, its number may be
    // handed to another thread's file, which would then be taken for the camera.
    if (standIn().owns(fd)) standIn().closeNode(fd);
    return realClose()(fd);
}

// glibc declares ioctl, mmap and munmap as non-throwing, unlike open and close, and these
// definitions repeat that.
int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (standIn().owns(fd)) return standIn().ioctl(fd, request, arg);
    return realIoctl()(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    // Anonymous mappings usually pass -1 and skip the ownership check.
    if (fd >= 0 && standIn().owns(fd)) return standIn().map(addr, length, prot, flags, offset);
    return realMmap()(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) noexcept {
    if (fd >= 0 && standIn().owns(fd)) return standIn().map(addr, length, prot, flags, offset);
    return realMmap64()(addr, length, prot, flags, fd, offset);
}

int munmap(void* addr, size_t length) noexcept {
    // Told before the real call, because the address may be given to a new mapping as soon as it
    // is released.
    standIn().unmapped(addr);
    return realMunmap()(addr, length);
}

}  // extern "C"
