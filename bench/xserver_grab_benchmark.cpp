// What grabbing costs the X server: the real ScreenGrabber, in a few variants that differ in one
// factor each (change tracking on or off, one shared segment or a ring of them with frames held
// as the pipeline's queue holds them), against ffmpeg x11grab (no encoding), on the busy or the
// still scene, 60 grabs a second; whole recordings (the grab pipeline backend and ffmpeg, both
// with libx264: cases "pipeline" and "ffmpeg264") can be put beside them with --only. The cases
// run in turn, the order rotated from run to run. Reports the X server's CPU per second
// (utime+stime of /proc/<pid>/stat, the scene's own share removed) and minor page faults per
// second, the grabbing thread's CPU (grabs, and reading the pixels as the converter does) and
// what the grabs gave. Run it through bench/run_xserver_grab_benchmark.sh.
//
//   xserver_grab_benchmark [--seconds N] [--runs N] [--still] [--only name,name,...]
//
// Threads: everything runs on the main thread (a recording of ours runs the Qt event loop); the
// scene is a child process.
#include "capture_series.h"

#include "Frameworks/Capture/ScreenGrabber.h"

#include <deque>
#include <time.h>

namespace {

using namespace pelorin::bench::capture_series;
using pelorin::capture::FrameSource;
using pelorin::capture::ScreenGrabber;
using pelorin::capture::VideoFrame;

struct Variant {
    std::string name;
    FrameSource::ChangeTracking tracking;
    int segments;
    int held;  // frames kept (as a queue behind the grabber keeps them) before they are read and released
};

const std::vector<Variant> kVariants = {
    {"whole-6seg", FrameSource::ChangeTracking::none, 6, 4},
    {"whole-6seg-held0", FrameSource::ChangeTracking::none, 6, 0},
    {"whole-2seg", FrameSource::ChangeTracking::none, 2, 1},
    {"whole-1seg", FrameSource::ChangeTracking::none, 1, 0},
    {"damage-6seg", FrameSource::ChangeTracking::patches, 6, 4},
    {"damage-1seg", FrameSource::ChangeTracking::patches, 1, 0},
};

// Reads a frame's pixels as the converter does.
uint64_t readPixels(const VideoFrame& f) {
    uint64_t sum = 0;
    auto rows = [&](const uint8_t* data, int stride, int width, int height) {
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint64_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < width / 2; ++x) sum += row[x];
        }
    };
    if (f.content == VideoFrame::Content::patches)
        for (const auto& p : f.patches) rows(p.data, p.stride, p.width, p.height);
    else if (f.content == VideoFrame::Content::whole)
        rows(f.data, f.stride, f.width, f.height);
    return sum;
}

struct Measure {
    double xCpuPerSecond = 0, ownCpuPerSecond = 0, xFaultsPerSecond = 0;
    long whole = 0, patches = 0, unchanged = 0, failed = 0;
    std::string notes;
};

// Minor page faults of the X server so far (field 10 of /proc/<pid>/stat).
double xServerMinorFaults() {
    std::ifstream in(std::string("/proc/") + std::getenv("PELORIN_BENCH_XSERVER_PID") + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    for (int i = 3; i <= 10 && fields >> f; ++i)
        if (i == 10) return std::stod(f);
    return 0;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Measure grabWith(const Variant& v, int seconds) {
    Measure m;
    ScreenGrabber::Options options;
    options.bufferCount = v.segments;
    auto opened = ScreenGrabber::open({0, 0, 1 << 15, 1 << 15}, options);
    if (!opened) {
        m.notes = opened.error().description;
        return m;
    }
    auto grabber = std::move(opened).value();
    grabber->setChangeTracking(v.tracking);
    std::deque<VideoFrame> held;
    uint64_t checksum = 0;
    const double x0 = xServerCpuSeconds(), c0 = threadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int ticks = seconds * 60;
    for (int tick = 0; tick < ticks; ++tick) {
        auto r = grabber->grab();
        if (!r) {
            ++m.failed;
            if (m.notes.empty()) m.notes = r.error().description;
        } else {
            VideoFrame f = std::move(r).value();
            if (f.content == VideoFrame::Content::unchanged) ++m.unchanged;
            else if (f.content == VideoFrame::Content::patches) ++m.patches;
            else ++m.whole;
            if (f.content != VideoFrame::Content::unchanged) held.push_back(std::move(f));
            if (int(held.size()) > v.held) {
                checksum += readPixels(held.front());
                held.pop_front();
            }
        }
        std::this_thread::sleep_until(t0 + std::chrono::microseconds((tick + 1) * 1000000LL / 60));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.xCpuPerSecond = (xServerCpuSeconds() - x0) / wall;
    m.ownCpuPerSecond = (threadCpuSeconds() - c0) / wall;
    if (checksum == 1) m.notes = "checksum 1";  // keeps the reads
    return m;
}

Measure grabWithFfmpeg(int seconds) {
    Measure m;
    const char* display = std::getenv("DISPLAY");
    const std::string log = "/tmp/pelorin-xserver-grab-ffmpeg.log";
    const double x0 = xServerCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = spawn({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "60",
                             "-video_size", screenSize(), "-i", display ? display : ":0", "-t", std::to_string(seconds), "-c:v",
                             "rawvideo", "-f", "null", "-"},
                            log);
    if (pid < 0) {
        m.notes = "ffmpeg could not be started";
        return m;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.xCpuPerSecond = (xServerCpuSeconds() - x0) / wall;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.notes = "ffmpeg failed (see " + log + ")";
    return m;
}

// A whole recording: the grab pipeline backend or ffmpeg x11grab, both encoding with libx264.
Measure recordWith(const std::string& c, int seconds) {
    Options o;
    o.seconds = seconds;
    o.out = "/tmp/pelorin-xserver-grab-bench";
    std::filesystem::create_directories(o.out);
    const Run r = recordCase(o, c, o.out + "/" + c + ".mov");
    Measure m;
    m.xCpuPerSecond = r.wall > 0 ? r.xCpu / r.wall : 0;
    m.notes = r.notes;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10, runs = 3;
    std::string scene = "busy";
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--scene-child") return runScene(next());
        if (a == "--seconds") seconds = std::stoi(next());
        else if (a == "--runs") runs = std::stoi(next());
        else if (a == "--still") scene = "still";
        else if (a == "--only") {
            std::stringstream list(next());
            for (std::string c; std::getline(list, c, ',');) only.push_back(c);
        }
    }
    if (!std::getenv("DISPLAY") || !std::getenv("PELORIN_BENCH_XSERVER_PID")) {
        std::cerr << "no DISPLAY or X server pid: run it through bench/run_xserver_grab_benchmark.sh\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::vector<std::string> cases;
    for (const auto& v : kVariants) cases.push_back(v.name);
    cases.push_back("ffmpeg");
    if (!only.empty()) cases = only;

    const double loadBefore = loadAverage();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t child = spawn({self, "--scene-child", scene});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double sceneBefore = sceneXCpuPerSecond(5);
    std::map<std::string, std::vector<Measure>> results;
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const std::string& c = cases[(k + size_t(run)) % cases.size()];
            Measure m;
            const double f0 = xServerMinorFaults();
            const auto t0 = std::chrono::steady_clock::now();
            if (c == "ffmpeg") {
                m = grabWithFfmpeg(seconds);
            } else if (c == "pipeline" || c == "ffmpeg264") {
                m = recordWith(c, seconds);
            } else {
                auto v = std::find_if(kVariants.begin(), kVariants.end(), [&](const Variant& x) { return x.name == c; });
                if (v == kVariants.end()) {
                    std::cerr << "unknown case " << c << "\n";
                    return 2;
                }
                m = grabWith(*v, seconds);
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            m.xFaultsPerSecond = (xServerMinorFaults() - f0) / wall;
            std::cerr << "run " << run + 1 << " " << c << ": X " << fixed(m.xCpuPerSecond, 3) << " s/s, faults "
                      << fixed(m.xFaultsPerSecond, 0) << "/s, own " << fixed(m.ownCpuPerSecond, 3) << " s/s, whole " << m.whole
                      << ", patches " << m.patches << ", unchanged " << m.unchanged << ", failed " << m.failed
                      << (m.notes.empty() ? "" : "; " + m.notes) << "\n";
            results[c].push_back(m);
        }
    }
    const double sceneAfter = endScene(child);
    const double sceneX = (sceneBefore + sceneAfter) / 2;

    std::cout << "X server CPU of grabbing: " << scene << " scene, " << screenSize() << ", 60 grabs a second, " << seconds
              << " s a case, " << runs << " runs alternating; nproc " << std::thread::hardware_concurrency() << ", load average "
              << fixed(loadBefore) << " before, " << fixed(loadAverage()) << " after; the scene alone costs the X server "
              << fixed(sceneBefore, 3) << " / " << fixed(sceneAfter, 3) << " CPU s per s\n\n"
              << "| | X server CPU s per s, scene's share removed | / ffmpeg, run by run | X server minor faults per s |"
                 " grabbing and reading thread CPU s per s |\n|---|---|---|---|---|\n";
    for (const auto& c : cases) {
        std::vector<double> x, own, ratio, faults;
        for (size_t i = 0; i < results[c].size(); ++i) {
            x.push_back(results[c][i].xCpuPerSecond - sceneX);
            own.push_back(results[c][i].ownCpuPerSecond);
            faults.push_back(results[c][i].xFaultsPerSecond);
            if (results.count("ffmpeg") && i < results["ffmpeg"].size()) {
                const double peer = results["ffmpeg"][i].xCpuPerSecond - sceneX;
                if (peer > 0) ratio.push_back((results[c][i].xCpuPerSecond - sceneX) / peer);
            }
        }
        std::cout << "| " << c << " | " << medianRange(x, 3) << " | " << medianRange(ratio, 2) << " | " << medianRange(faults, 0)
                  << " | " << (c == "ffmpeg" ? "n/a" : medianRange(own, 3)) << " |\n";
    }
    return 0;
}
