// Capture backends benchmark: records the whole X display through
// CompositingCaptureBackend (HEVC; the plain root grab, and with one of our own windows
// excluded so the picture is composed from window pixmaps) and through
//   ffmpeg -f x11grab ... -c:v libx265
// with the same encoder settings; with --still also through GrabPipelineCaptureBackend (H.264)
// against ffmpeg with libx264 at its settings. --busy N threads of a separate process keep N
// cores busy meanwhile. Scenes: moving rectangles at 60 fps, or a still desktop with a blinking
// text cursor. Each case runs --runs times; the report gives the median and range of delivered
// fps, drops and CPU seconds per recorded second (ours: getrusage of this process, which holds
// nothing but the recording; ffmpeg: its own process). Run it under the private Xvfb:
// bench/run_sck_benchmark.sh.
//
//   sck_benchmark [--seconds N] [--fps N] [--runs N] [--busy N] [--still] [--no-composed]
//                 [--only plain,excluded,ffmpeg,avf,ffmpeg264] [--out DIR]
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Graphics/Displays.h"
#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"
#include "Runner/Capture/Backends/CapturePipeline.h"

#include <QCoreApplication>
#include <QTimer>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Compares screen recorders by running them one after another over the same X display and printing
// a Markdown report. main starts this same binary again in helper roles that draw the screen and
// load the cores, then goes through every case in every run. Each case ends in a Measurement,
// filled either from a child ffmpeg's logs or from a backend recording inside this process, and
// both read the frame count and length back from the finished movie. main turns these into
// per-second figures, collects them by case index and reduces them to medians. In-process
// recordings need the QCoreApplication to exist first and must run one at a time, because their
// CPU figure is that of the whole process.
extern char** environ;

namespace {

// Defaults for a run; the command line overrides them, except preset and crf, which have no flag.
// Those two go to the libx265 command and into the report heading.
struct Options {
    int seconds = 30;
    int fps = 60;
    int runs = 3;
    int busy = 2;
    bool still = false;
    bool composed = true;
    std::vector<std::string> only;  // cases to run; empty: all
    std::string preset = "ultrafast";
    int crf = 26;
    std::string out = "/tmp/pelorin-sck-bench";
};

// Joins the two parts of a timeval: 3 s and 250000 us give 3.25.
double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
// User plus kernel time. It adds up all threads, so a recording that keeps several cores busy can
// cost more than one CPU second per second.
double cpuSeconds(const rusage& r) { return seconds(r.ru_utime) + seconds(r.ru_stime); }

// ------------------------------------------------------------------ the animated screen

int animate(bool still) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const int scr = DefaultScreen(dpy);
    const int W = DisplayWidth(dpy, scr), H = DisplayHeight(dpy, scr);
    XSetWindowAttributes a{};
    // Keeps a window manager from moving, resizing or decorating the window, so it covers the
    // screen exactly.
    a.override_redirect = True;
    a.background_pixel = 0x202020;
    Window win = XCreateWindow(dpy, RootWindow(dpy, scr), 0, 0, static_cast<unsigned>(W), static_cast<unsigned>(H), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, win);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    const unsigned long colours[] = {0xff4040, 0x40ff40, 0x4040ff, 0xffff40, 0xff40ff, 0x40ffff, 0xffffff, 0xff8000};
    // n must not exceed the number of entries in colours, which is indexed by rectangle.
    const int n = 8, rw = 240, rh = 160;
    std::vector<XRectangle> previous;
    auto t0 = std::chrono::steady_clock::now();
    if (still) {
        // A still desktop: one blinking text cursor (2 x 18 pixels) every half second.
        for (long frame = 0;; ++frame) {
            XSetForeground(dpy, gc, frame % 2 ? 0xffffff : 0x202020);
            XFillRectangle(dpy, win, gc, 400, 300, 2, 18);
            // Xlib buffers requests, so without this the drawing could still sit in the client
            // during the sleep. It also waits until the server has handled them.
            XSync(dpy, False);
            // Deadlines count from t0, not from the last wake-up, so delays do not add up: frame 0
            // sleeps until 500 ms, frame 1 until 1000 ms. This loop has no exit; the process runs
            // until main kills it.
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds((frame + 1) * 500));
        }
    }
    for (long frame = 0;; ++frame) {
        // Positions follow elapsed time rather than the frame number, so a late frame jumps ahead
        // instead of slowing the motion down.
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        XSetForeground(dpy, gc, 0x202020);
        // Paints only the old rectangles back to the window's background colour. All are erased
        // before any new one is drawn; erasing one by one would cut holes in rectangles already
        // drawn for this frame.
        for (const auto& r : previous) XFillRectangle(dpy, win, gc, r.x, r.y, r.width, r.height);
        previous.clear();
        for (int i = 0; i < n; ++i) {
            // Maps the sine from -1..1 to 0..1, which the next lines scale by the free space: with
            // a width of 1920, x stays within 0..1680 and the rectangle never leaves the screen.
            // The factors with i give each rectangle its own speed and starting point.
            const double sx = 0.5 + 0.5 * std::sin(t * (0.7 + 0.13 * i) + i);
            const double sy = 0.5 + 0.5 * std::cos(t * (0.9 + 0.11 * i) + 2 * i);
            XRectangle r{static_cast<short>(sx * (W - rw)), static_cast<short>(sy * (H - rh)), rw, rh};
            XSetForeground(dpy, gc, colours[i]);
            XFillRectangle(dpy, win, gc, r.x, r.y, r.width, r.height);
            previous.push_back(r);
        }
        // The pointer circles, so the cursor recorder has something to follow.
        XWarpPointer(dpy, 0, RootWindow(dpy, scr), 0, 0, 0, 0, static_cast<int>(W / 2 + 400 * std::cos(t)),
                     static_cast<int>(H / 2 + 300 * std::sin(t)));
        XSync(dpy, False);
        // Multiplies before dividing, so rounding does not build up: frame 0 ends at 16666 us,
        // frame 2 at exactly 50000 us. After a slow frame the sleep returns at once until the
        // schedule is caught up.
        std::this_thread::sleep_until(t0 + std::chrono::microseconds((frame + 1) * 1000000 / 60));
    }
}

int burn(int threads) {
    std::vector<std::thread> burners;
    for (int i = 0; i < threads; ++i)
        burners.emplace_back([] {
            // volatile forces a real load and store each time round; otherwise the compiler could
            // drop a loop whose result nobody reads.
            volatile double x = 0;
            for (;;) x = x + 1.0;
        });
    // The threads never finish, so this blocks until main ends the process with SIGTERM.
    for (auto& t : burners) t.join();
    return 0;
}

// Starts a program found through PATH and returns its pid, or -1 if it could not be started. The
// caller has to wait for the pid. With an empty stderrPath the child shares this process's
// standard streams.
pid_t spawn(const std::vector<std::string>& args, const std::string& stderrPath = {}) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call. The list must end
    // in a null pointer.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!stderrPath.empty()) {
        // O_TRUNC empties a log left from an earlier benchmark with the same path, so counters
        // parsed later belong to this run alone.
        posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = 0;
    // Passing environ hands DISPLAY on to the child, so it draws on or records the same screen.
    // The call returns an error number directly, with 0 for success.
    int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return r == 0 ? pid : -1;
}

// ------------------------------------------------------------------ measurements

struct Measurement {
    std::string name;
    double recordedSeconds = 0;
    int64_t framesInMovie = 0;
    int64_t uniqueFrames = -1;   // distinct grabs (the pipeline's own count), -1 unknown
    int64_t dropped = 0, duplicated = 0;
    double cpuSeconds = 0;
    long peakRssKiB = 0;
    double wallSeconds = 0;
    int64_t fileBytes = 0;
    std::string notes;
};

// Counts the video packets in a movie without decoding them, and returns -1 if it cannot be
// opened; durationOut is then left untouched, so callers set it to 0 first. A movie without a
// video stream gives 0 packets and length 0.
int64_t countVideoPackets(const std::string& path, double* durationOut) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(fmt, nullptr);
    int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    int64_t n = 0;
    int64_t lastPts = 0;
    AVRational tb{1, 1};
    if (vi >= 0) tb = fmt->streams[vi]->time_base;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            ++n;
            // The length is the latest end of any packet, in time base units: in a 1/60 time base,
            // a last packet at 1799 lasting 1 gives 1800, or 30 s. The maximum is needed because
            // packets need not come in display order.
            if (pkt->pts != AV_NOPTS_VALUE) lastPts = std::max(lastPts, pkt->pts + pkt->duration);
        }
        // Releases the packet's data before the next read reuses the same AVPacket.
        av_packet_unref(pkt);
    }
    if (durationOut) *durationOut = lastPts * av_q2d(tb);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return n;
}

struct CursorStats {
    bool available = false;
    size_t samples = 0;
    double meanMs = 0, maxGapMs = 0;
};

CursorStats cursorStats(const std::string& sidecar) {
    CursorStats s;
    std::ifstream in(sidecar);
    if (!in) return s;
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.contains("frames")) return s;
    std::vector<double> t;
    for (const auto& f : j["frames"]) t.push_back(f["t"].get<double>());
    s.available = true;
    s.samples = t.size();
    if (t.size() >= 2) {
        double sum = 0, mx = 0;
        for (size_t i = 1; i < t.size(); ++i) {
            double d = t[i] - t[i - 1];
            sum += d;
            mx = std::max(mx, d);
        }
        s.meanMs = 1000 * sum / double(t.size() - 1);
        s.maxGapMs = 1000 * mx;
    }
    return s;
}

// Size of the default screen in the WIDTHxHEIGHT form that ffmpeg's -video_size takes, with a
// fixed fallback when the display cannot be opened.
std::string screenSize() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return "1920x1080";
    const int scr = DefaultScreen(dpy);
    std::string size = std::to_string(DisplayWidth(dpy, scr)) + "x" + std::to_string(DisplayHeight(dpy, scr));
    XCloseDisplay(dpy);
    return size;
}

// h264: libx264 at the grab pipeline backend's settings; else libx265 at the compositing backend's.
Measurement recordWithFfmpeg(const Options& o, const std::string& path, bool h264) {
    Measurement m;
    m.name = h264 ? "ffmpeg x11grab, libx264" : "ffmpeg x11grab, libx265";
    const std::string preset = h264 ? pelorin::CapturePipeline::kEncoderPreset : o.preset;
    const int crf = h264 ? pelorin::CapturePipeline::kEncoderCRF : o.crf;
    const int gop = o.fps * 2;  // both backends: a keyframe at least every 2 s
    const char* display = std::getenv("DISPLAY");
    const std::string log = path + ".log";
    const std::string timeLog = path + ".time";
    // GNU time measures ffmpeg: the rusage of a child spawned from this (large) process would
    // carry this process's peak memory across the exec.
    std::vector<std::string> args = {"/usr/bin/time", "-v", "-o", timeLog, "ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                                     std::to_string(o.fps), "-video_size", screenSize(), "-i", display ? display : ":0", "-t",
                                     std::to_string(o.seconds)};
    const std::vector<std::string> codec =
        h264 ? std::vector<std::string>{"-c:v", "libx264", "-preset", preset, "-crf", std::to_string(crf)}
             : std::vector<std::string>{"-c:v", "libx265", "-preset", preset, "-crf", std::to_string(crf), "-x265-params", "log-level=error", "-tag:v", "hvc1"};
    args.insert(args.end(), codec.begin(), codec.end());
    // GOP, MIN and PATH are placeholders replaced while appending. At 60 fps, gop is 120 and the
    // minimum keyframe distance is min(120, 60) = 60. The fragment duration is in microseconds, so
    // 1 s.
    for (const std::string a : {"-g", "GOP", "-keyint_min", "MIN", "-bf", "0", "-pix_fmt", "yuv420p", "-movflags",
                                "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000", "-f", "mov", "PATH"})
        args.push_back(a == "GOP" ? std::to_string(gop) : a == "MIN" ? std::to_string(std::min(gop, o.fps)) : a == "PATH" ? path : a);
    auto wall0 = std::chrono::steady_clock::now();
    pid_t pid = spawn(args, log);
    if (pid < 0) {
        m.notes = "ffmpeg could not be started";
        return m;
    }
    int status = 0;
    rusage ru{};
    // Waits for the time wrapper, which ends after ffmpeg does. The usage returned includes
    // descendants the wrapper has waited for, which makes it usable as the CPU fallback below.
    wait4(pid, &status, 0, &ru);
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    {
        std::ifstream t(timeLog);
        std::string line;
        double user = 0, sys = 0;
        while (std::getline(t, line)) {
            // Returns the number that follows key on the current line, or nothing if the label is
            // absent, so each line only updates the figure it names.
            auto value = [&](const std::string& key) -> std::optional<double> {
                auto pos = line.find(key);
                if (pos == std::string::npos) return std::nullopt;
                return std::stod(line.substr(pos + key.size()));
            };
            if (auto v = value("User time (seconds): ")) user = *v;
            if (auto v = value("System time (seconds): ")) sys = *v;
            if (auto v = value("Maximum resident set size (kbytes): ")) m.peakRssKiB = static_cast<long>(*v);
        }
        m.cpuSeconds = user + sys;
        // A sum of zero means the time file was missing or had no such lines, so the usage from
        // wait4 is taken instead.
        if (m.cpuSeconds == 0) m.cpuSeconds = cpuSeconds(ru);
    }
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch sm;
    std::string::const_iterator from = all.cbegin();
    std::regex stats(R"(dup=\s*(\d+)\s+drop=\s*(\d+))");
    // ffmpeg repeats its running totals in the log, so each match overwrites the one before and
    // the last one stands. Without a match both counts stay 0.
    while (std::regex_search(from, all.cend(), sm, stats)) {
        m.duplicated = std::stoll(sm[1]);
        m.dropped = std::stoll(sm[2]);
        // Continues after the match. The iterators point into all, which must not change during
        // the loop.
        from = sm.suffix().first;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.notes = "ffmpeg exited with status " + std::to_string(status) + " (see " + log + ")";
    double dur = 0;
    m.framesInMovie = countVideoPackets(path, &dur);
    m.recordedSeconds = dur;
    // A duplicated frame repeats an earlier grab, so 1800 frames with 12 duplicates hold 1788
    // distinct grabs. An unreadable movie stays at -1, meaning unknown.
    m.uniqueFrames = m.framesInMovie >= 0 ? m.framesInMovie - m.duplicated : -1;
    std::error_code ec;
    // The error_code overload reports a missing file through ec instead of throwing; the size then
    // comes out as -1.
    m.fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    return m;
}

std::string fixed(double v, int digits = 2) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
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
        // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so
        // the pid must be stored in a long rather than a pid_t.
        long pid = getpid();
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XMapRaised(dpy, win);
        // Makes sure the server has the window and its pid property before the recording that must
        // leave it out begins.
        XSync(dpy, False);
    }
    ~OwnWindow() {
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
};

// Reads the counters of the last recording from whichever concrete backend this is. Any other type
// gives nothing, and the caller then leaves its counters at 0.
std::optional<pelorin::capture::VideoRecordingStats> statsOf(pelorin::CaptureBackend& backend) {
    if (auto* sck = dynamic_cast<pelorin::CompositingCaptureBackend*>(&backend)) return sck->lastRecordingStats();
    if (auto* avf = dynamic_cast<pelorin::GrabPipelineCaptureBackend*>(&backend)) return avf->pipeline()->lastRecordingStats();
    return std::nullopt;
}

// kind: "plain" and "excluded" through the compositing backend, "avf" through the grab pipeline one.
Measurement recordWithBackend(const Options& o, const std::string& path, const std::string& kind) {
    using namespace pelorin;
    Measurement m;
    const bool excludeOwn = kind == "excluded";
    m.name = kind == "avf" ? "pelorin grab pipeline backend (libx264)"
                           : excludeOwn ? "pelorin compositing backend, own window excluded (composed)" : "pelorin compositing backend, plain grab";
    // Declared before backend, so it is destroyed after it: the window stays on screen for the
    // whole recording.
    std::optional<OwnWindow> own;
    if (excludeOwn) own.emplace();
    std::shared_ptr<CaptureBackend> backend;
    if (kind == "avf")
        backend = std::make_shared<GrabPipelineCaptureBackend>();
    else
        backend = std::make_shared<CompositingCaptureBackend>();
    rusage before{}, after{};
    bool failed = false;
    // The clock starts when the backend reports that it has started, so start-up time does not
    // shorten the movie. The callbacks refer to locals of this function, which stay alive while it
    // waits in exec() below.
    backend->onStarted = [&](const std::string&) {
        QTimer::singleShot(o.seconds * 1000, Qt::PreciseTimer, [&] { backend->stop(); });
    };
    backend->onFinished = [&](const std::optional<std::string>&, const std::optional<engine::ChannelError>& e) {
        // Taken before anything else, so printing an error or leaving the event loop is not
        // charged to the recording.
        getrusage(RUSAGE_SELF, &after);
        if (e) {
            std::cerr << "recording failed: " << e->code << " " << e->message.value_or("") << "\n";
            failed = true;
        }
        // Runs on failure as well; otherwise exec() would keep waiting and the series would hang.
        QCoreApplication::quit();
    };
    CaptureStartConfig c;
    c.target.displayID = gfx::mainDisplayID();
    c.quality = RecordingQuality::native;
    c.frameRate = o.fps;
    c.excludeRecorderApp = excludeOwn;
    c.makeOutputURL = std::make_shared<MakeOutputURL>([path]() -> Result<std::string> { return path; });
    // Process usage only ever grows, so the cost is a difference: 12.0 s before and 21.0 s after
    // give 9.0 s, which over a 30 s movie is reported as 0.300. Building the backend falls outside
    // it, starting and stopping inside.
    getrusage(RUSAGE_SELF, &before);
    backend->start(c);
    QCoreApplication::exec();
    if (failed) m.notes = "failed";
    m.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    if (const auto s = statsOf(*backend)) {
        // Adds up the three reasons for a drop, as the table has one column for them; the notes
        // below list them separately.
        m.dropped = s->framesDroppedLate + s->framesDroppedQueue + s->framesDroppedNoBuffer;
        m.duplicated = s->framesDuplicated;
        m.notes += "grab method " + s->grabMethodName + "; last run: grabbed " + std::to_string(s->framesGrabbed) + " (unchanged " +
                   std::to_string(s->framesUnchanged) + ", changed rectangles only " + std::to_string(s->framesPatched) + "), dropped late " +
                   std::to_string(s->framesDroppedLate) + ", at the grab queue " + std::to_string(s->framesDroppedQueue) +
                   ", no free buffer " + std::to_string(s->framesDroppedNoBuffer) + ", duplicated " + std::to_string(s->framesDuplicated);
    }
    double dur = 0;
    m.framesInMovie = countVideoPackets(path, &dur);
    m.recordedSeconds = dur;
    return m;
}

// Results of one case, one entry per run in each vector.
struct Summary {
    std::vector<double> fps, cpu, drops;
};

// Takes a copy because it sorts. 59.8, 60.1 and 60.0 become "60.00 (59.80-60.10)"; with an even
// number of runs the upper of the two middle values is used.
std::string medianRange(std::vector<double> v, int digits) {
    if (v.empty()) return "n/a";
    std::sort(v.begin(), v.end());
    return fixed(v[v.size() / 2], digits) + " (" + fixed(v.front(), digits) + "-" + fixed(v.back(), digits) + ")";
}

// The one-minute load average; it stays 0 if the system cannot provide it.
double loadAverage() {
    double l[1] = {0};
    getloadavg(l, 1);
    return l[0];
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before any other Xlib call in the process, as several threads may use Xlib.
    XInitThreads();
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Returns the argument after the option and moves i past it, so the value is not then read
        // as an option itself.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        // The helper roles leave main here, before Qt, the output folder or further children are
        // set up, so a helper never starts helpers of its own.
        if (a == "--animate") return animate(false);
        if (a == "--burn") return burn(argc > i + 1 ? std::stoi(argv[i + 1]) : 2);
        if (a == "--animate-still") return animate(true);
        if (a == "--seconds") o.seconds = std::stoi(next());
        else if (a == "--fps") o.fps = std::stoi(next());
        else if (a == "--runs") o.runs = std::stoi(next());
        else if (a == "--still") o.still = true;
        else if (a == "--busy") o.busy = std::stoi(next());
        else if (a == "--no-composed") o.composed = false;
        else if (a == "--only") {
            std::stringstream list(next());
            for (std::string c; std::getline(list, c, ',');) o.only.push_back(c);
        }
        else if (a == "--out") o.out = next();
    }
    if (!std::getenv("DISPLAY")) {
        std::cerr << "sck_benchmark: no DISPLAY (run bench/run_sck_benchmark.sh)\n";
        return 2;
    }
    std::filesystem::create_directories(o.out);
    QCoreApplication app(argc, argv);
    // Read before the helpers start, so it shows how busy the machine already was.
    const double loadBefore = loadAverage();

    // The link gives the path of the running binary whatever the working directory or argv[0], so
    // the helpers are the same build.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    pid_t animator = spawn({self, o.still ? "--animate-still" : "--animate"});
    // Gives the animator time to open its window, so the first case does not record an empty
    // screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Other threads keep cores busy, as on a shared machine (their own process, so they are in
    // neither CPU figure).
    pid_t burner = o.busy > 0 ? spawn({self, "--burn", std::to_string(o.busy)}) : -1;

    std::vector<std::string> cases = {"plain"};
    if (o.composed) cases.push_back("excluded");
    cases.push_back("ffmpeg");
    if (o.still) {
        cases.push_back("avf");
        cases.push_back("ffmpeg264");
    }
    // Only narrows the list built above: --only avf without --still leaves no case at all. The
    // order stays as built, not as typed.
    if (!o.only.empty())
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const std::string& c) { return std::find(o.only.begin(), o.only.end(), c) == o.only.end(); }),
                    cases.end());
    std::vector<Summary> sums(cases.size());
    std::vector<std::string> names(cases.size()), notes(cases.size());
    // Runs are the outer loop, so a slow change in machine load spreads over all cases instead of
    // hitting one of them.
    for (int run = 0; run < o.runs; ++run) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const std::string path = o.out + "/" + cases[k] + "-" + std::to_string(run) + ".mov";
            // rfind with position 0 tests for a prefix, so both ffmpeg and ffmpeg264 go to the
            // ffmpeg recorder.
            Measurement m = cases[k].rfind("ffmpeg", 0) == 0 ? recordWithFfmpeg(o, path, cases[k] == "ffmpeg264") : recordWithBackend(o, path, cases[k]);
            names[k] = m.name;
            // Overwritten by each run, so the report shows the notes of the last one.
            notes[k] = m.notes;
            // Divides by the movie's own length rather than the requested one. A length of 0
            // becomes 1 to avoid dividing by zero.
            const double rec = m.recordedSeconds > 0 ? m.recordedSeconds : 1;
            sums[k].fps.push_back(m.framesInMovie / rec);
            sums[k].cpu.push_back(m.cpuSeconds / rec);
            sums[k].drops.push_back(double(m.dropped));
        }
    }
    // The check matters: the pid is -1 when no burner runs, and kill(-1) would signal every
    // process this user may signal.
    if (burner > 0) {
        kill(burner, SIGTERM);
        waitpid(burner, nullptr, 0);
    }
    if (animator > 0) {
        kill(animator, SIGTERM);
        waitpid(animator, nullptr, 0);
    }
    std::ostringstream r;
    r << (o.still ? "Still desktop with a blinking text cursor" : "Moving rectangles") << ", " << screenSize() << " at " << o.fps << " fps, " << o.seconds
      << " s a run, " << o.runs << " runs, libx265 preset " << o.preset << " crf " << o.crf << ", " << o.busy << " busy threads; nproc "
      << std::thread::hardware_concurrency() << ", load average " << fixed(loadBefore) << " before, " << fixed(loadAverage()) << " after\n\n";
    r << "| | delivered fps median (range) | dropped median (range) | CPU s per recorded s median (range) |\n|---|---|---|---|\n";
    for (size_t k = 0; k < cases.size(); ++k)
        r << "| " << names[k] << " | " << medianRange(sums[k].fps, 2) << " | " << medianRange(sums[k].drops, 0) << " | "
          << medianRange(sums[k].cpu, 3) << " |\n";
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // CPU median of a case by name, or 0 if it was not among the cases run.
    auto cpuOf = [&](const std::string& c) {
        auto it = std::find(cases.begin(), cases.end(), c);
        return it == cases.end() ? 0.0 : median(sums[size_t(it - cases.begin())].cpu);
    };
    r << "\n";
    for (size_t k = 0; k < cases.size(); ++k) {
        if (cases[k].rfind("ffmpeg", 0) == 0) continue;
        // Each backend is compared with the ffmpeg case that uses its own encoder: 0.30 against
        // 0.60 CPU seconds prints 0.50, and less than 1 means cheaper than ffmpeg. The floor of
        // 1e-9 keeps the division finite when the peer's figure is 0.
        const double ff = cpuOf(cases[k] == "avf" ? "ffmpeg264" : "ffmpeg");
        r << "- " << names[k] << " / its ffmpeg CPU: " << fixed(cpuOf(cases[k]) / std::max(ff, 1e-9)) << "\n";
    }
    if (o.composed) r << "- composed / plain CPU: " << fixed(cpuOf("excluded") / std::max(cpuOf("plain"), 1e-9)) << "\n";
    for (size_t k = 0; k < cases.size(); ++k)
        if (!notes[k].empty()) r << "- " << names[k] << ": " << notes[k] << "\n";
    std::cout << r.str();
    return 0;
}
