#pragma once
// The capture benchmarks' common parts: the scene a child process draws, the recorders (our two
// backends, ffmpeg x11grab, SimpleScreenRecorder), what is read back from each movie, and a
// series that alternates the recorders run by run and reports median and range.
//
// Scenes: "busy" is a full-screen picture that scrolls every frame (no pixel stays the same)
// with the frame's number drawn as a barcode in the top-left corner (bits as 64x64 black or
// white blocks, the complement in the row below), so lost source frames are read back from the
// movie; "still" is a still desktop whose only change is a 2x18 text cursor toggled every 0.5 s.
//
// CPU: ours is getrusage of the benchmark process (it holds nothing but the recording; the
// scene is its own process), the peers' is GNU time's. The X server's CPU is read from
// /proc/<PELORIN_BENCH_XSERVER_PID>/stat around each recording; the scene's own share (measured
// alone before and after the series) is subtracted to give what the recorder costs the server.
//
// Threads: everything runs on the main thread; a recording of ours runs the Qt event loop until
// the backend reports its finish.
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Graphics/Displays.h"
#include "Runner/Capture/Backends/CapturePipeline.h"
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"
#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"

#include <QCoreApplication>
#include <QTimer>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pelorin::bench::capture_series {

constexpr int kBarcodeBits = 20;
constexpr int kBarcodeBlock = 64;

inline double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
inline double cpuSeconds(const rusage& r) { return seconds(r.ru_utime) + seconds(r.ru_stime); }

inline std::string fixed(double v, int digits = 2) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

inline double loadAverage() {
    double l[1] = {0};
    getloadavg(l, 1);
    return l[0];
}

inline std::string screenSize() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return "1920x1080";
    const int scr = DefaultScreen(dpy);
    std::string size = std::to_string(DisplayWidth(dpy, scr)) + "x" + std::to_string(DisplayHeight(dpy, scr));
    XCloseDisplay(dpy);
    return size;
}

// ------------------------------------------------------------------ the scene (child process)

// A periodic texture (period 512 both ways) in a pixmap one period larger than the screen; each
// frame shows it shifted by (7, 3) pixels and stamps the frame number.
inline int drawBusyScene(Display* dpy, Window win, GC gc, int W, int H) {
    const int P = 512;
    const int pw = W + P, ph = H + P;
    Pixmap texture = XCreatePixmap(dpy, win, unsigned(pw), unsigned(ph), unsigned(DefaultDepth(dpy, DefaultScreen(dpy))));
    std::vector<uint32_t> row(size_t(pw) * 16);
    for (int y0 = 0; y0 < ph; y0 += 16) {
        const int rows = std::min(16, ph - y0);
        for (int dy = 0; dy < rows; ++dy)
            for (int x = 0; x < pw; ++x) {
                const double u = 2 * M_PI * x / P, v = 2 * M_PI * (y0 + dy) / P;
                auto c = [](double s) { return uint32_t(std::clamp(127.5 + 127.5 * s, 0.0, 255.0)); };
                row[size_t(dy) * pw + x] = c(std::sin(u + 2 * std::cos(v))) << 16 | c(std::sin(2 * v + std::sin(u))) << 8 |
                                           c(std::cos(3 * u - v));
            }
        XImage* img = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0, reinterpret_cast<char*>(row.data()),
                                   unsigned(pw), unsigned(rows), 32, 0);
        XPutImage(dpy, texture, gc, img, 0, 0, 0, y0, unsigned(pw), unsigned(rows));
        img->data = nullptr;
        XDestroyImage(img);
    }
    // The barcode is drawn off screen and shown by one request, so no grab sees half of it.
    const unsigned barW = kBarcodeBits * kBarcodeBlock, barH = 2 * kBarcodeBlock;
    Pixmap bar = XCreatePixmap(dpy, win, barW, barH, unsigned(DefaultDepth(dpy, DefaultScreen(dpy))));
    XSync(dpy, False);
    auto t0 = std::chrono::steady_clock::now();
    for (long frame = 0;; ++frame) {
        XCopyArea(dpy, texture, win, gc, int(frame * 7 % P), int(frame * 3 % P), unsigned(W), unsigned(H), 0, 0);
        XSetForeground(dpy, gc, 0x000000);
        XFillRectangle(dpy, bar, gc, 0, 0, barW, barH);
        XSetForeground(dpy, gc, 0xffffff);
        for (int b = 0; b < kBarcodeBits; ++b)
            XFillRectangle(dpy, bar, gc, b * kBarcodeBlock, ((frame >> b) & 1) ? 0 : kBarcodeBlock, kBarcodeBlock, kBarcodeBlock);
        XCopyArea(dpy, bar, win, gc, 0, 0, barW, barH, 0, 0);
        XSync(dpy, False);
        // A late frame is drawn anyway (no number skipped): a gap in the movie's numbers is the
        // recorder's.
        std::this_thread::sleep_until(t0 + std::chrono::microseconds((frame + 1) * 1000000 / 60));
    }
}

inline int drawStillScene(Display* dpy, Window win, GC gc) {
    auto t0 = std::chrono::steady_clock::now();
    for (long frame = 0;; ++frame) {
        XSetForeground(dpy, gc, frame % 2 ? 0xffffff : 0x202020);
        XFillRectangle(dpy, win, gc, 400, 300, 2, 18);
        XSync(dpy, False);
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds((frame + 1) * 500));
    }
}

inline int runScene(const std::string& scene) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const int scr = DefaultScreen(dpy);
    const int W = DisplayWidth(dpy, scr), H = DisplayHeight(dpy, scr);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x202020;
    Window win = XCreateWindow(dpy, RootWindow(dpy, scr), 0, 0, unsigned(W), unsigned(H), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, win);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    XSync(dpy, False);
    return scene == "still" ? drawStillScene(dpy, win, gc) : drawBusyScene(dpy, win, gc, W, H);
}

inline pid_t spawn(const std::vector<std::string>& args, const std::string& logPath = {}, int stdinFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&fa, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 2, 1);
    }
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return r == 0 ? pid : -1;
}

// ------------------------------------------------------------------ the X server's CPU

inline double xServerCpuSeconds() {
    const char* pid = std::getenv("PELORIN_BENCH_XSERVER_PID");
    if (!pid) return -1;
    std::ifstream in(std::string("/proc/") + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stod(f);
        if (i == 15) stime = std::stod(f);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// ------------------------------------------------------------------ reading a movie back

struct MovieReadBack {
    int64_t frames = -1;        // video packets
    double seconds = 0;         // end of the last picture
    int64_t numbered = 0;       // pictures whose barcode read
    int64_t firstNumber = -1, lastNumber = -1;
    int64_t distinctNumbers = 0;
    int64_t lost() const { return lastNumber >= firstNumber && firstNumber >= 0 ? lastNumber - firstNumber + 1 - distinctNumbers : -1; }
};

inline std::optional<int64_t> readBarcode(const AVFrame* f) {
    if (f->width < kBarcodeBits * kBarcodeBlock || f->height < 2 * kBarcodeBlock) return std::nullopt;
    int64_t n = 0;
    for (int b = 0; b < kBarcodeBits; ++b) {
        const int x = b * kBarcodeBlock + kBarcodeBlock / 2;
        const bool one = f->data[0][size_t(kBarcodeBlock / 2) * size_t(f->linesize[0]) + size_t(x)] > 128;
        const bool inverse = f->data[0][size_t(kBarcodeBlock + kBarcodeBlock / 2) * size_t(f->linesize[0]) + size_t(x)] > 128;
        if (one == inverse) return std::nullopt;
        if (one) n |= int64_t(1) << b;
    }
    return n;
}

// Counts the video packets; with `decode`, reads every picture's frame number.
inline MovieReadBack readBack(const std::string& path, bool decode) {
    MovieReadBack r;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return r;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* dec = nullptr;
    if (vi >= 0 && decode && codec) {
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar);
        dec->thread_count = 2;
        if (avcodec_open2(dec, codec, nullptr) < 0) avcodec_free_context(&dec);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::set<int64_t> numbers;
    int64_t lastPts = 0, frames = 0;
    auto drain = [&] {
        while (dec && avcodec_receive_frame(dec, frame) == 0) {
            if (auto n = readBarcode(frame)) {
                ++r.numbered;
                numbers.insert(*n);
            }
            av_frame_unref(frame);
        }
    };
    while (vi >= 0 && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            ++frames;
            if (pkt->pts != AV_NOPTS_VALUE) lastPts = std::max(lastPts, pkt->pts + pkt->duration);
            if (dec && avcodec_send_packet(dec, pkt) == 0) drain();
        }
        av_packet_unref(pkt);
    }
    if (dec) {
        avcodec_send_packet(dec, nullptr);
        drain();
    }
    r.frames = frames;
    if (vi >= 0) {
        // A still picture lasts until the next one's time: the last one until the track's end,
        // which the reader does not hand on as a packet's duration.
        const AVStream* st = fmt->streams[vi];
        if (st->duration > 0) lastPts = std::max(lastPts, (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration);
        r.seconds = double(lastPts) * av_q2d(st->time_base);
    }
    // A picture the encoder smeared can still read as a wrong number: only numbers near the
    // median (within the movie's length and a margin) count.
    if (!numbers.empty()) {
        const int64_t mid = *std::next(numbers.begin(), long(numbers.size() / 2));
        const int64_t reach = frames + 600;
        std::erase_if(numbers, [&](int64_t n) { return n < mid - reach || n > mid + reach; });
    }
    if (!numbers.empty()) {
        r.firstNumber = *numbers.begin();
        r.lastNumber = *numbers.rbegin();
        r.distinctNumbers = int64_t(numbers.size());
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return r;
}

// ------------------------------------------------------------------ the recorders

struct Options {
    int seconds = 30;
    int fps = 60;
    int runs = 3;
    std::string scene = "busy";
    std::vector<std::string> cases;
    std::string out = "/tmp/pelorin-capture-bench";
};

struct Run {
    std::string name;
    MovieReadBack movie;
    double cpu = 0;            // recorder CPU s
    double xCpu = -1;          // X server CPU s while recording
    double wall = 0;           // recording's wall time s
    int64_t recorderDropped = -1;  // the recorder's own count, -1 unknown
    std::string notes;
    bool failed = false;
};

struct Encoder {
    std::string codec;   // libx264 / libx265
    std::string preset;
    int crf = 0;
};

inline Encoder pipelineEncoder() { return {"libx264", CapturePipeline::kEncoderPreset, CapturePipeline::kEncoderCRF}; }
inline Encoder compositingEncoder() { return {"libx265", "ultrafast", 26}; }

// "N, mean M ms, longest L ms"
inline std::string encodeCalls(const capture::EncodeCallTimes& t) {
    return std::to_string(t.calls) + ", mean " + fixed(t.calls ? 1000 * t.seconds / double(t.calls) : 0, 1) + " ms, longest " +
           fixed(1000 * t.longestSeconds, 1) + " ms";
}

inline std::optional<capture::VideoRecordingStats> statsOf(CaptureBackend& backend) {
    if (auto* c = dynamic_cast<CompositingCaptureBackend*>(&backend)) return c->lastRecordingStats();
    if (auto* g = dynamic_cast<GrabPipelineCaptureBackend*>(&backend)) return g->pipeline()->lastRecordingStats();
    return std::nullopt;
}

// One of our own windows (this process's pid) over part of the screen, left out of the picture.
struct OwnWindow {
    Display* dpy = XOpenDisplay(nullptr);
    Window win = 0;
    OwnWindow() {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0xff0000;
        win = XCreateWindow(dpy, DefaultRootWindow(dpy), 200, 200, 640, 400, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &a);
        long pid = getpid();
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XMapRaised(dpy, win);
        XSync(dpy, False);
    }
    ~OwnWindow() {
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
};

// kind: "pipeline" (grab pipeline backend), "compositing" (compositing backend, nothing left
// out), "composed" (compositing backend with one of our windows left out).
inline Run recordWithBackend(const Options& o, const std::string& path, const std::string& kind) {
    Run m;
    m.name = kind == "pipeline" ? "pelorin grab pipeline backend (libx264)"
             : kind == "composed" ? "pelorin compositing backend, own window left out (libx265)"
                                  : "pelorin compositing backend (libx265)";
    std::optional<OwnWindow> own;
    if (kind == "composed") own.emplace();
    std::shared_ptr<CaptureBackend> backend;
    if (kind == "pipeline")
        backend = std::make_shared<GrabPipelineCaptureBackend>();
    else
        backend = std::make_shared<CompositingCaptureBackend>();
    rusage before{}, after{};
    double x0 = 0, x1 = 0;
    std::chrono::steady_clock::time_point w0, w1;
    backend->onStarted = [&](const std::string&) {
        QTimer::singleShot(o.seconds * 1000, Qt::PreciseTimer, [&] { backend->stop(); });
    };
    backend->onFinished = [&](const std::optional<std::string>&, const std::optional<engine::ChannelError>& e) {
        getrusage(RUSAGE_SELF, &after);
        x1 = xServerCpuSeconds();
        w1 = std::chrono::steady_clock::now();
        if (e) {
            std::cerr << "recording failed: " << e->code << " " << e->message.value_or("") << "\n";
            m.failed = true;
        }
        QCoreApplication::quit();
    };
    CaptureStartConfig c;
    c.target.displayID = gfx::mainDisplayID();
    c.quality = RecordingQuality::native;
    c.frameRate = o.fps;
    c.excludeRecorderApp = kind == "composed";
    c.makeOutputURL = std::make_shared<MakeOutputURL>([path]() -> Result<std::string> { return path; });
    getrusage(RUSAGE_SELF, &before);
    x0 = xServerCpuSeconds();
    w0 = std::chrono::steady_clock::now();
    backend->start(c);
    QCoreApplication::exec();
    m.cpu = cpuSeconds(after) - cpuSeconds(before);
    m.xCpu = x0 >= 0 ? x1 - x0 : -1;
    m.wall = std::chrono::duration<double>(w1 - w0).count();
    if (const auto s = statsOf(*backend)) {
        m.recorderDropped = s->framesDroppedLate + s->framesDroppedQueue + s->framesDroppedNoBuffer;
        m.notes = "grab method " + s->grabMethodName + ", grabbed " + std::to_string(s->framesGrabbed) + " (unchanged " +
                  std::to_string(s->framesUnchanged) + ", changed rectangles only " + std::to_string(s->framesPatched) +
                  ", a change taken after the slot's time " + std::to_string(s->framesChangedAfterSlot) + "), dropped late " + std::to_string(s->framesDroppedLate) + ", at the grab queue " +
                  std::to_string(s->framesDroppedQueue) + " (" + std::to_string(s->framesDroppedQueueEncodeFull) +
                  " while the convert thread waited for the encoder), no free buffer " + std::to_string(s->framesDroppedNoBuffer) +
                  ", repeated " + std::to_string(s->framesRepeated) + ", encoded " + std::to_string(s->framesEncoded) +
                  "; thread CPU s: grab " + fixed(s->grabThreadCpuSeconds) + ", convert " + fixed(s->convertThreadCpuSeconds) +
                  ", encode " + fixed(s->encodeThreadCpuSeconds) + " (libx264/libx265 workers and the rest: " +
                  fixed(m.cpu - s->grabThreadCpuSeconds - s->convertThreadCpuSeconds - s->encodeThreadCpuSeconds) + ")" +
                  "; convert thread waited " + fixed(s->encodeQueueWaitSeconds) + " s for the encode queue; encode calls: changes " +
                  encodeCalls(s->encodedChanges) + ", due repeats " + encodeCalls(s->encodedDueRepeats) + ", repeats after them " +
                  encodeCalls(s->encodedFlushRepeats);
    }
    return m;
}

// A peer's CPU from the report GNU time wrote.
inline double timedCpu(const std::string& timeLog) {
    std::ifstream t(timeLog);
    std::string line;
    double user = 0, sys = 0;
    while (std::getline(t, line)) {
        auto value = [&](const std::string& key) -> std::optional<double> {
            const auto pos = line.find(key);
            if (pos == std::string::npos) return std::nullopt;
            return std::stod(line.substr(pos + key.size()));
        };
        if (auto v = value("User time (seconds): ")) user = *v;
        if (auto v = value("System time (seconds): ")) sys = *v;
    }
    return user + sys;
}

// Waits for a peer's exit and takes its wall time, its CPU (GNU time) and the X server's.
inline void awaitPeer(Run& m, pid_t pid, const std::string& what, std::chrono::steady_clock::time_point w0, double x0,
                      const std::string& timeLog, const std::string& log) {
    int status = 0;
    waitpid(pid, &status, 0);
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double x1 = xServerCpuSeconds();
    m.xCpu = x0 >= 0 ? x1 - x0 : -1;
    m.cpu = timedCpu(timeLog);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        m.failed = true;
        m.notes = what + " exited with status " + std::to_string(status) + " (see " + log + ")";
    }
}

inline Run recordWithFfmpeg(const Options& o, const std::string& path, const Encoder& enc) {
    Run m;
    m.name = "ffmpeg x11grab (" + enc.codec + ")";
    const char* display = std::getenv("DISPLAY");
    const std::string log = path + ".log", timeLog = path + ".time";
    std::vector<std::string> args = {"/usr/bin/time", "-v", "-o", timeLog, "ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "x11grab",
                                     "-draw_mouse", "0", "-framerate", std::to_string(o.fps), "-video_size", screenSize(), "-i",
                                     display ? display : ":0", "-t", std::to_string(o.seconds), "-c:v", enc.codec, "-preset", enc.preset,
                                     "-crf", std::to_string(enc.crf)};
    if (enc.codec == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
    args.insert(args.end(), {"-g", std::to_string(o.fps), "-keyint_min", std::to_string(o.fps), "-bf", "0", "-pix_fmt", "yuv420p",
                             "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000", "-f", "mov", path});
    const double x0 = xServerCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    const pid_t pid = spawn(args, log);
    if (pid < 0) {
        m.failed = true;
        m.notes = "ffmpeg could not be started";
        return m;
    }
    awaitPeer(m, pid, "ffmpeg", w0, x0, timeLog, log);
    std::ifstream in(log);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch sm;
    for (auto from = all.cbegin(); std::regex_search(from, all.cend(), sm, std::regex(R"(drop=\s*(\d+))")); from = sm.suffix().first)
        m.recorderDropped = std::stoll(sm[1]);
    return m;
}

// SimpleScreenRecorder, headless and hidden (its window would cover the scene): its settings file names the whole screen, no cursor, no sound,
// and the encoder (honoured with video_codec=other); it starts recording at once and is told
// over stdin to save and quit.
inline Run recordWithSsr(const Options& o, const std::string& path, const Encoder& enc) {
    Run m;
    m.name = "SimpleScreenRecorder (" + enc.codec + ")";
    const std::string settings = path + ".conf", log = path + ".log", timeLog = path + ".time";
    const std::string size = screenSize();
    const auto x = size.find('x');
    {
        std::ofstream s(settings);
        s << "[input]\naudio_enabled=false\nvideo_area=fixed\nvideo_x=0\nvideo_y=0\nvideo_w=" << size.substr(0, x) << "\nvideo_h="
          << size.substr(x + 1) << "\nvideo_frame_rate=" << o.fps << "\nvideo_scale=false\nvideo_record_cursor=false\n\n"
          << "[output]\nfile=" << path << "\nadd_timestamp=false\nseparate_files=false\ncontainer=other\ncontainer_av=mov\n"
          << "video_codec=other\nvideo_codec_av=" << enc.codec << "\nvideo_allow_frame_skipping=true\n"
          << "video_options=\"preset=" << enc.preset << ",crf=" << enc.crf << ",g=" << o.fps << ",keyint_min=" << o.fps
          << ",bf=0" << (enc.codec == "libx265" ? ",x265-params=log-level=error" : "") << "\"\naudio_codec=other\n\n"
          << "[welcome]\nskip_page=true\n";
    }
    std::filesystem::remove(path);
    int fds[2];
    if (pipe(fds) != 0) {
        m.failed = true;
        return m;
    }
    const pid_t pid = spawn({"/usr/bin/time", "-v", "-o", timeLog, "simplescreenrecorder", "--settingsfile=" + settings,
                             "--start-recording", "--start-hidden", "--no-systray"},
                            log, fds[0]);
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        m.failed = true;
        m.notes = "simplescreenrecorder could not be started";
        return m;
    }
    // Its recording starts when its input thread does (seconds after the launch on a busy
    // machine): the recording time is counted from there.
    for (int i = 0; i < 600; ++i) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("Input thread started") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double x0 = xServerCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const std::string save = "record-save\n", quit = "quit\n";
    (void)!write(fds[1], save.data(), save.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)!write(fds[1], quit.data(), quit.size());
    close(fds[1]);
    awaitPeer(m, pid, "simplescreenrecorder", w0, x0, timeLog, log);
    return m;
}

// ------------------------------------------------------------------ the series

inline std::string medianRange(std::vector<double> v, int digits) {
    if (v.empty()) return "n/a";
    std::sort(v.begin(), v.end());
    return fixed(v[v.size() / 2], digits) + " (" + fixed(v.front(), digits) + "-" + fixed(v.back(), digits) + ")";
}

inline double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The X server's CPU per second with the scene alone.
inline double sceneXCpuPerSecond(int seconds) {
    const double x0 = xServerCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double x1 = xServerCpuSeconds();
    return x0 >= 0 ? (x1 - x0) / seconds : -1;
}

// The scene's share measured once more, then the scene ended.
inline double endScene(pid_t scene) {
    const double share = sceneXCpuPerSecond(5);
    if (scene > 0) {
        kill(scene, SIGTERM);
        waitpid(scene, nullptr, 0);
    }
    return share;
}

inline Run recordCase(const Options& o, const std::string& c, const std::string& path) {
    if (c == "ffmpeg264") return recordWithFfmpeg(o, path, pipelineEncoder());
    if (c == "ffmpeg265") return recordWithFfmpeg(o, path, compositingEncoder());
    if (c == "ssr264") return recordWithSsr(o, path, pipelineEncoder());
    if (c == "ssr265") return recordWithSsr(o, path, compositingEncoder());
    return recordWithBackend(o, path, c);
}

inline bool isOurs(const std::string& c) { return c == "pipeline" || c == "compositing" || c == "composed"; }

// Records every case once per run, the cases' order rotated from run to run so that a change of
// the machine's load falls on each alike, and prints the report. The allocator is set up as the
// program sets it (one malloc arena) unless --default-allocator keeps glibc's or --arenas N
// allows N.
inline int runSeries(int argc, char** argv, Options o, const char* title) {
    int arenas = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--default-allocator") arenas = 0;
        if (std::string(argv[i]) == "--arenas" && i + 1 < argc) arenas = std::stoi(argv[i + 1]);
    }
    if (arenas > 0) pelorin::foundation::useArenas(arenas);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--scene-child") return runScene(next());
        if (a == "--seconds") o.seconds = std::stoi(next());
        else if (a == "--fps") o.fps = std::stoi(next());
        else if (a == "--runs") o.runs = std::stoi(next());
        else if (a == "--still") o.scene = "still";
        else if (a == "--busy") o.scene = "busy";
        else if (a == "--out") o.out = next();
        else if (a == "--only") {
            o.cases.clear();
            std::stringstream list(next());
            for (std::string c; std::getline(list, c, ',');) o.cases.push_back(c);
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::cerr << "no DISPLAY: run it through its bench/run_*.sh script\n";
        return 2;
    }
    std::filesystem::create_directories(o.out);
    QCoreApplication app(argc, argv);
    const double loadBefore = loadAverage();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t scene = spawn({self, "--scene-child", o.scene});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double sceneBefore = sceneXCpuPerSecond(5);

    std::map<std::string, std::vector<Run>> runs;
    std::map<std::string, std::string> names;
    for (int run = 0; run < o.runs; ++run) {
        for (size_t k = 0; k < o.cases.size(); ++k) {
            const std::string& c = o.cases[(k + size_t(run)) % o.cases.size()];
            const std::string path = o.out + "/" + c + "-" + std::to_string(run) + ".mov";
            Run m = recordCase(o, c, path);
            m.movie = readBack(path, o.scene == "busy");
            names[c] = m.name;
            std::cerr << "run " << run + 1 << " " << m.name << ": " << m.movie.frames << " frames, cpu " << fixed(m.cpu) << " s, X "
                      << fixed(m.xCpu) << " s, lost " << m.movie.lost() << (m.notes.empty() ? "" : "; " + m.notes) << "\n";
            runs[c].push_back(m);
        }
    }
    const double sceneAfter = endScene(scene);
    const double sceneX = (sceneBefore + sceneAfter) / 2;

    std::ostringstream r;
    r << title << ": " << (o.scene == "busy" ? "busy scene (every frame changes, numbered)" : "still desktop (a blinking text cursor)")
      << ", " << screenSize() << " at " << o.fps << " fps, " << o.seconds << " s a recording, " << o.runs
      << " runs alternating; nproc " << std::thread::hardware_concurrency() << ", load average " << fixed(loadBefore) << " before, "
      << fixed(loadAverage()) << " after; the scene alone costs the X server " << fixed(sceneBefore, 3) << " / "
      << fixed(sceneAfter, 3) << " CPU s per s (before / after)\n\n";
    r << "| | frames in movie | recorded s | source frames lost | CPU s per recorded s | X server CPU s per s, scene's share removed |\n"
         "|---|---|---|---|---|---|\n";
    std::map<std::string, double> cpu, xcpu, lost;
    for (const auto& c : o.cases) {
        std::vector<double> frames, recorded, lostV, cpuV, xV;
        for (const auto& m : runs[c]) {
            const double rec = m.movie.seconds > 0 ? m.movie.seconds : o.seconds;
            frames.push_back(double(m.movie.frames));
            recorded.push_back(m.movie.seconds);
            if (m.movie.lost() >= 0) lostV.push_back(double(m.movie.lost()));
            cpuV.push_back(m.cpu / rec);
            if (m.xCpu >= 0 && m.wall > 0) xV.push_back(m.xCpu / m.wall - sceneX);
        }
        cpu[c] = medianOf(cpuV);
        xcpu[c] = medianOf(xV);
        lost[c] = medianOf(lostV);
        r << "| " << names[c] << " | " << medianRange(frames, 0) << " | " << medianRange(recorded, 2) << " | " << (lostV.empty() ? "n/a" : medianRange(lostV, 0)) << " | "
          << medianRange(cpuV, 3) << " | " << (xV.empty() ? "n/a" : medianRange(xV, 3)) << " |\n";
    }
    r << "\nRatios, run by run (each of ours against the peers recorded in the same run), median (range):\n";
    for (const auto& ours : o.cases) {
        if (!isOurs(ours)) continue;
        for (const auto& peer : o.cases) {
            if (isOurs(peer)) continue;
            std::vector<double> cpuRatio, xRatio;
            std::string lostPairs;
            for (size_t i = 0; i < runs[ours].size() && i < runs[peer].size(); ++i) {
                const Run &a = runs[ours][i], &b = runs[peer][i];
                if (a.movie.lost() >= 0 && b.movie.lost() >= 0)
                    lostPairs += (lostPairs.empty() ? "" : ", ") + std::to_string(a.movie.lost()) + "/" + std::to_string(b.movie.lost());
                const double ra = a.movie.seconds > 0 ? a.movie.seconds : o.seconds, rb = b.movie.seconds > 0 ? b.movie.seconds : o.seconds;
                if (b.cpu > 0) cpuRatio.push_back((a.cpu / ra) / (b.cpu / rb));
                const double xa = a.xCpu / a.wall - sceneX, xb = b.xCpu / b.wall - sceneX;
                if (a.xCpu >= 0 && b.xCpu >= 0 && xb > 0) xRatio.push_back(xa / xb);
            }
            r << "- " << names[ours] << " / " << names[peer] << ": CPU " << medianRange(cpuRatio, 2) << ", X server CPU "
              << medianRange(xRatio, 2) << (lostPairs.empty() ? "" : "; source frames lost, run by run: " + lostPairs) << "\n";
        }
    }
    for (const auto& c : o.cases)
        for (size_t i = 0; i < runs[c].size(); ++i)
            if (!runs[c][i].notes.empty()) r << "- " << names[c] << ", run " << i + 1 << ": " << runs[c][i].notes << "\n";
    std::cout << r.str();
    return 0;
}

}  // namespace pelorin::bench::capture_series
