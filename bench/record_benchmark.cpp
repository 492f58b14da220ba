// Recording benchmark: records the 1920x1080 X display at 60 fps for 30 s through the native
// capture pipeline (GrabPipelineCaptureBackend -> CapturePipeline -> VideoRecordingPipeline, with
// the cursor recorder), then records the same display with
//   ffmpeg -f x11grab -framerate 60 -video_size 1920x1080 -i $DISPLAY
// and the same encoder settings, while a child process animates moving rectangles (and moves
// the pointer) on the screen. Prints delivered frames per second, dropped and duplicated
// frames, CPU seconds per recorded second, peak memory and the cursor sampling intervals, and
// the ratios to ffmpeg. Run it under the private Xvfb: bench/run_record_benchmark.sh.
//
//   record_benchmark [--seconds N] [--fps N] [--preset P] [--crf N] [--out DIR] [--no-ffmpeg]
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Graphics/Displays.h"
#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"
#include "Runner/Capture/Backends/CapturePipeline.h"

#include <QCoreApplication>
#include <QTimer>
#include <X11/Xlib.h>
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

extern char** environ;

namespace {

struct Options {
    int seconds = 30;
    int fps = 60;
    std::string preset = pelorin::CapturePipeline::kEncoderPreset;
    int crf = pelorin::CapturePipeline::kEncoderCRF;
    std::string out = "/tmp/pelorin-bench";
    bool ffmpeg = true;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double cpuSeconds(const rusage& r) { return seconds(r.ru_utime) + seconds(r.ru_stime); }

// ------------------------------------------------------------------ the animated screen

int animate() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const int scr = DefaultScreen(dpy);
    const int W = DisplayWidth(dpy, scr), H = DisplayHeight(dpy, scr);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x202020;
    Window win = XCreateWindow(dpy, RootWindow(dpy, scr), 0, 0, static_cast<unsigned>(W), static_cast<unsigned>(H), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, win);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    const unsigned long colours[] = {0xff4040, 0x40ff40, 0x4040ff, 0xffff40, 0xff40ff, 0x40ffff, 0xffffff, 0xff8000};
    const int n = 8, rw = 240, rh = 160;
    std::vector<XRectangle> previous;
    auto t0 = std::chrono::steady_clock::now();
    for (long frame = 0;; ++frame) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        XSetForeground(dpy, gc, 0x202020);
        for (const auto& r : previous) XFillRectangle(dpy, win, gc, r.x, r.y, r.width, r.height);
        previous.clear();
        for (int i = 0; i < n; ++i) {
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
        std::this_thread::sleep_until(t0 + std::chrono::microseconds((frame + 1) * 1000000 / 60));
    }
}

pid_t spawn(const std::vector<std::string>& args, const std::string& stderrPath = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!stderrPath.empty()) {
        posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = 0;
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
            if (pkt->pts != AV_NOPTS_VALUE) lastPts = std::max(lastPts, pkt->pts + pkt->duration);
        }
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

Measurement recordWithPipeline(const Options& o, const std::string& path, CursorStats& cursor) {
    using namespace pelorin;
    Measurement m;
    m.name = "pelorin pipeline";
    auto backend = std::make_shared<GrabPipelineCaptureBackend>();
    rusage before{}, after{};
    auto wall0 = std::chrono::steady_clock::now();
    bool failed = false;
    backend->onStarted = [&](const std::string&) {
        QTimer::singleShot(o.seconds * 1000, Qt::PreciseTimer, [&] { backend->stop(); });
    };
    backend->onFinished = [&](const std::optional<std::string>&, const std::optional<engine::ChannelError>& e) {
        getrusage(RUSAGE_SELF, &after);
        if (e) {
            std::cerr << "recording failed: " << e->code << " " << e->message.value_or("") << "\n";
            failed = true;
        }
        QCoreApplication::quit();
    };
    CaptureStartConfig c;
    c.target.displayID = gfx::mainDisplayID();
    c.quality = RecordingQuality::native;
    c.frameRate = o.fps;
    c.makeOutputURL = std::make_shared<MakeOutputURL>([path]() -> Result<std::string> { return path; });
    getrusage(RUSAGE_SELF, &before);
    backend->start(c);
    QCoreApplication::exec();
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (failed) m.notes = "failed";
    m.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    m.peakRssKiB = after.ru_maxrss;
    if (auto s = backend->pipeline()->lastRecordingStats()) {
        m.uniqueFrames = s->framesGrabbed - s->framesDroppedLate - s->framesDroppedQueue;
        m.dropped = s->framesDroppedLate + s->framesDroppedQueue + s->framesDroppedNoBuffer;
        m.duplicated = s->framesDuplicated;
        std::ostringstream n;
        n << "grabbed " << s->framesGrabbed << ", dropped late " << s->framesDroppedLate << ", dropped at the grab queue "
          << s->framesDroppedQueue << ", no free grab buffer " << s->framesDroppedNoBuffer << ", duplicated " << s->framesDuplicated
          << ", grab method " << (s->grabMethod == capture::ScreenGrabber::Method::sharedMemory ? "XShm" : "XGetImage");
        m.notes = n.str();
    }
    double dur = 0;
    m.framesInMovie = countVideoPackets(path, &dur);
    m.recordedSeconds = dur;
    std::error_code ec;
    m.fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    cursor = cursorStats(std::filesystem::path(path).replace_extension("cursor.json").string());
    return m;
}

Measurement recordWithFfmpeg(const Options& o, const std::string& path) {
    Measurement m;
    m.name = "ffmpeg x11grab";
    const char* display = std::getenv("DISPLAY");
    const std::string log = path + ".log";
    const std::string timeLog = path + ".time";
    // GNU time measures ffmpeg: the rusage of a child spawned from this (large) process would
    // carry this process's peak memory across the exec.
    std::vector<std::string> args = {"/usr/bin/time", "-v", "-o", timeLog, "ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                                     std::to_string(o.fps), "-video_size", "1920x1080", "-i", display ? display : ":0", "-t",
                                     std::to_string(o.seconds), "-c:v", "libx264", "-preset", o.preset, "-crf", std::to_string(o.crf),
                                     "-g", std::to_string(o.fps * 2), "-keyint_min", std::to_string(o.fps), "-bf", "0", "-pix_fmt",
                                     "yuv420p", "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000",
                                     "-f", "mov", path};
    auto wall0 = std::chrono::steady_clock::now();
    pid_t pid = spawn(args, log);
    if (pid < 0) {
        m.notes = "ffmpeg could not be started";
        return m;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    {
        std::ifstream t(timeLog);
        std::string line;
        double user = 0, sys = 0;
        while (std::getline(t, line)) {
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
        if (m.cpuSeconds == 0) m.cpuSeconds = cpuSeconds(ru);
    }
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch sm;
    std::string::const_iterator from = all.cbegin();
    std::regex stats(R"(dup=\s*(\d+)\s+drop=\s*(\d+))");
    while (std::regex_search(from, all.cend(), sm, stats)) {
        m.duplicated = std::stoll(sm[1]);
        m.dropped = std::stoll(sm[2]);
        from = sm.suffix().first;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.notes = "ffmpeg exited with status " + std::to_string(status) + " (see " + log + ")";
    double dur = 0;
    m.framesInMovie = countVideoPackets(path, &dur);
    m.recordedSeconds = dur;
    m.uniqueFrames = m.framesInMovie >= 0 ? m.framesInMovie - m.duplicated : -1;
    std::error_code ec;
    m.fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    return m;
}

std::string fixed(double v, int digits = 2) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    XInitThreads();
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--animate") return animate();
        if (a == "--seconds") o.seconds = std::stoi(next());
        else if (a == "--fps") o.fps = std::stoi(next());
        else if (a == "--preset") o.preset = next();
        else if (a == "--crf") o.crf = std::stoi(next());
        else if (a == "--out") o.out = next();
        else if (a == "--no-ffmpeg") o.ffmpeg = false;
    }
    if (!std::getenv("DISPLAY")) {
        std::cerr << "record_benchmark: no DISPLAY (run bench/run_record_benchmark.sh)\n";
        return 2;
    }
    if (o.preset != pelorin::CapturePipeline::kEncoderPreset || o.crf != pelorin::CapturePipeline::kEncoderCRF)
        std::cerr << "note: the pipeline always uses preset " << pelorin::CapturePipeline::kEncoderPreset << " crf "
                  << pelorin::CapturePipeline::kEncoderCRF << "; --preset/--crf change ffmpeg only\n";
    std::filesystem::create_directories(o.out);
    QCoreApplication app(argc, argv);

    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    pid_t animator = spawn({self, "--animate"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    CursorStats cursor;
    Measurement ours = recordWithPipeline(o, o.out + "/pipeline.mov", cursor);
    Measurement theirs;
    if (o.ffmpeg) theirs = recordWithFfmpeg(o, o.out + "/ffmpeg.mov");

    if (animator > 0) {
        kill(animator, SIGTERM);
        waitpid(animator, nullptr, 0);
    }

    std::ostringstream r;
    r << "Recording 1920x1080 at " << o.fps << " fps for " << o.seconds << " s, libx264 preset " << o.preset << ", crf " << o.crf
      << ", keyframe every " << 2 * o.fps << " frames, no B-frames, fragmented .mov; nproc " << std::thread::hardware_concurrency()
      << "\n\n";
    r << "| | recorded s | frames in movie | delivered fps (movie) | distinct frames/s | dropped | duplicated | CPU s per recorded s | peak RSS MiB | file MiB |\n";
    r << "|---|---|---|---|---|---|---|---|---|---|\n";
    auto row = [&](const Measurement& m) {
        double rec = m.recordedSeconds > 0 ? m.recordedSeconds : 1;
        r << "| " << m.name << " | " << fixed(m.recordedSeconds) << " | " << m.framesInMovie << " | " << fixed(m.framesInMovie / rec)
          << " | " << (m.uniqueFrames >= 0 ? fixed(m.uniqueFrames / rec) : "?") << " | " << m.dropped << " | " << m.duplicated << " | "
          << fixed(m.cpuSeconds / rec, 3) << " | " << fixed(m.peakRssKiB / 1024.0, 1) << " | " << fixed(m.fileBytes / 1048576.0, 1)
          << " |\n";
    };
    row(ours);
    if (o.ffmpeg) row(theirs);
    r << "\n";
    if (!ours.notes.empty()) r << "- pipeline: " << ours.notes << "\n";
    if (o.ffmpeg && !theirs.notes.empty()) r << "- ffmpeg: " << theirs.notes << "\n";
    if (cursor.available)
        r << "- cursor recorder: " << cursor.samples << " samples, mean interval " << fixed(cursor.meanMs) << " ms, max gap "
          << fixed(cursor.maxGapMs) << " ms\n";
    else
        r << "- cursor recorder: no sidecar found\n";
    if (o.ffmpeg && theirs.recordedSeconds > 0 && ours.recordedSeconds > 0) {
        auto ratio = [](double a, double b) { return b != 0 ? fixed(a / b, 2) : std::string("n/a"); };
        const double oursCpu = ours.cpuSeconds / ours.recordedSeconds, theirCpu = theirs.cpuSeconds / theirs.recordedSeconds;
        r << "- ratios pipeline / ffmpeg: delivered fps " << ratio(ours.framesInMovie / ours.recordedSeconds, theirs.framesInMovie / theirs.recordedSeconds)
          << ", distinct fps "
          << ratio(ours.uniqueFrames / ours.recordedSeconds, theirs.uniqueFrames / theirs.recordedSeconds) << ", CPU per recorded second "
          << ratio(oursCpu, theirCpu) << ", peak RSS " << ratio(double(ours.peakRssKiB), double(theirs.peakRssKiB)) << ", file size "
          << ratio(double(ours.fileBytes), double(theirs.fileBytes)) << "\n";
    }
    r << "- peak RSS of the pipeline is the whole benchmark process (Qt, the capture and the cursor recorder); ffmpeg's is the ffmpeg process.\n";
    std::cout << r.str();
    return ours.notes == "failed" ? 1 : 0;
}
