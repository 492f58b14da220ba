// Encoder open/close benchmark: what each recording leaves behind in the process. Opens a
// MovieWriter (the raw recordings' writer) at 1920x1080, encodes a few frames, finishes and
// closes it, N times, and prints the resident memory's growth per cycle after two warm-up
// cycles (malloc_trim before each reading), for libx265 (the compositing backend's encoder) and
// libx264 (the grab pipeline backend's). Run with MALLOC_ARENA_MAX=1 to see how much of the
// growth is the allocator's per-thread arenas rather than memory the encoder keeps.
// --plain does the same with libavcodec alone (no code of ours: the encoder opened with the
// writer's settings, frame threads included, 10 frames sent, drained and freed) and prints the allocator's bytes in use (mallinfo2) as well, so what
// the encoder library itself keeps per open is seen apart from the resident memory.
// --thread-count N gives the plain loop libavcodec's thread_count (0, the writer's, by default;
// libx265 takes 1 as one frame thread).
//
//   encoder_reopen_benchmark [--cycles N] [--out DIR] [--plain [--thread-count N]]
#include "Frameworks/Capture/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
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

double heapInUseKiB() {
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / 1024;
}

// The recording writer's encoder settings (MovieWriter) through libavcodec alone.
bool plainCycle(pelorin::capture::VideoCodecKind codec, int threadCount) {
    const bool hevc = codec == pelorin::capture::VideoCodecKind::hevc;
    const AVCodec* c = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!c) return false;
    AVCodecContext* enc = avcodec_alloc_context3(c);
    enc->width = 1920;
    enc->height = 1080;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 60};
    enc->framerate = AVRational{60, 1};
    enc->gop_size = 120;
    enc->keyint_min = 60;
    enc->max_b_frames = 0;
    enc->thread_count = threadCount;  // 0 as the writer's settings: the encoder picks its frame threads
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->colorspace = AVCOL_SPC_BT709;
    enc->color_primaries = AVCOL_PRI_BT709;
    enc->color_trc = AVCOL_TRC_BT709;
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // as for a .mov
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", hevc ? "ultrafast" : "superfast", 0);
    av_dict_set_int(&opts, "crf", hevc ? 26 : 23, 0);
    av_dict_set(&opts, "forced-idr", "1", 0);
    if (hevc) av_dict_set(&opts, "x265-params", "log-level=error", 0);
    const int opened = avcodec_open2(enc, c, &opts);
    av_dict_free(&opts);
    bool ok = opened >= 0;
    AVFrame* f = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 1920;
    f->height = 1080;
    ok = ok && av_frame_get_buffer(f, 0) >= 0;
    for (int i = 0; ok && i <= 10; ++i) {
        if (i < 10) {
            for (int p = 0; p < 3; ++p) std::memset(f->data[p], 16 + i * 20 + p, size_t(f->linesize[p]) * size_t(p ? 540 : 1080));
            f->pts = i;
        }
        ok = avcodec_send_frame(enc, i < 10 ? f : nullptr) >= 0;
        while (ok && avcodec_receive_packet(enc, pkt) == 0) av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&enc);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 20;
    std::string out = "/tmp/pelorin-encoder-reopen";
    bool plain = false;
    int threadCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cycles" && i + 1 < argc) cycles = std::stoi(argv[++i]);
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--plain") plain = true;
        else if (a == "--thread-count" && i + 1 < argc) threadCount = std::stoi(argv[++i]);
    }
    std::filesystem::create_directories(out);
    for (auto codec : {pelorin::capture::VideoCodecKind::hevc, pelorin::capture::VideoCodecKind::h264}) {
        const char* name = codec == pelorin::capture::VideoCodecKind::hevc ? "libx265" : "libx264";
        const std::string path = out + "/" + name + ".mov";
        auto once = [&] { return plain ? plainCycle(codec, threadCount) : cycle(path, codec); };
        for (int i = 0; i < 2; ++i) once();
        malloc_trim(0);
        const long before = residentKiB();
        const double heapBefore = heapInUseKiB();
        for (int i = 0; i < cycles; ++i)
            if (!once()) {
                std::cerr << name << ": the encoder failed\n";
                return 1;
            }
        malloc_trim(0);
        const long after = residentKiB();
        const double heapAfter = heapInUseKiB();
        std::printf("%s%s: %d open/encode/close cycles at 1920x1080: resident memory %ld -> %ld KiB, %+.1f KiB per cycle; "
                    "heap in use %.0f -> %.0f KiB, %+.1f KiB per cycle\n",
                    name, plain ? " (libavcodec alone)" : "", cycles, before, after, double(after - before) / cycles, heapBefore,
                    heapAfter, (heapAfter - heapBefore) / cycles);
    }
    return 0;
}
