// Encoder open/close benchmark: what each recording leaves behind in the process. Opens a
// MovieWriter (the raw recordings' writer) at 1920x1080, encodes a few frames, finishes and
// closes it, N times, and prints the resident memory's growth per cycle after two warm-up
// cycles (malloc_trim before each reading), for libx265 (the compositing backend's encoder) and
// libx264 (the grab pipeline backend's). Run with MALLOC_ARENA_MAX=1 to see how much of the
// growth is the allocator's per-thread arenas rather than memory the encoder keeps.
//
//   encoder_reopen_benchmark [--cycles N] [--out DIR]
#include "Frameworks/Capture/MovieWriter.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

long residentKiB() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * 4;
}

bool cycle(const std::string& path, pelorin::capture::VideoCodecKind codec) {
    using namespace pelorin::capture;
    MovieSettings s;
    s.path = path;
    s.video = {1920, 1080, 60, codec, codec == VideoCodecKind::hevc ? "ultrafast" : "superfast", codec == VideoCodecKind::hevc ? 26 : 23,
               120, 0};
    auto writer = MovieWriter::create(s);
    if (!writer) return false;
    auto frame = writer.value()->makeVideoFrame();
    if (!frame) return false;
    AVFrame* f = frame.value().get();
    for (int i = 0; i < 10; ++i) {
        for (int p = 0; p < 3; ++p) std::memset(f->data[p], 16 + i * 20 + p, size_t(f->linesize[p]) * size_t(p ? 540 : 1080));
        if (!writer.value()->encodeVideo(f, i)) return false;
    }
    return bool(writer.value()->finish());
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 20;
    std::string out = "/tmp/pelorin-encoder-reopen";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cycles" && i + 1 < argc) cycles = std::stoi(argv[++i]);
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
    }
    std::filesystem::create_directories(out);
    for (auto codec : {pelorin::capture::VideoCodecKind::hevc, pelorin::capture::VideoCodecKind::h264}) {
        const char* name = codec == pelorin::capture::VideoCodecKind::hevc ? "libx265" : "libx264";
        const std::string path = out + "/" + name + ".mov";
        for (int i = 0; i < 2; ++i) cycle(path, codec);
        malloc_trim(0);
        const long before = residentKiB();
        for (int i = 0; i < cycles; ++i)
            if (!cycle(path, codec)) {
                std::cerr << name << ": the writer failed\n";
                return 1;
            }
        malloc_trim(0);
        const long after = residentKiB();
        std::printf("%s: %d open/encode/close cycles at 1920x1080: resident memory %ld -> %ld KiB, %+.1f KiB per cycle\n", name, cycles,
                    before, after, double(after - before) / cycles);
    }
    return 0;
}
