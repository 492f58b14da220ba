// Memory benchmark: what one process holds after many recordings, exports and previews.
// Each mode runs in a fresh process of its own, through the real recording facade, while a
// child process plays the busy scene (every frame changes) full screen. After each operation it
// reads the process's resident set (/proc/self/statm) and the allocator's figures (mallinfo2:
// bytes in use, and bytes taken from the system, both heap and mmapped blocks) and the number
// of malloc arenas, and prints them after the rows asked for. Run it through
// bench/run_memory_benchmark.sh.
//
//   memory_benchmark record <pipeline|compositing> N [--stop-after-ms 50] [--default-allocator] [--paired]
//   memory_benchmark export <h264|hevc> N [--default-allocator] [--paired]
//   memory_benchmark preview N [--default-allocator]
//   memory_benchmark peak <pipeline|compositing> SECONDS [--default-allocator]
//   memory_benchmark beside <pipeline|compositing> SECONDS [--trim-at-export-end]
//
// --arenas N allows N malloc arenas in place of the program's one, trimmed alike;
// --default-allocator leaves glibc's malloc as it comes (what the program did before it set
// its allocator at start), for the figures side by side. "peak" prints the highest resident
// set during one recording of SECONDS. Each row waits for the trims asked for so far and gives
// those since the row before, with their wall and CPU time. "beside" records SECONDS while an
// HEVC export of a 1 s recording runs and ends beside it (its trim is the longest), and prints
// the frames the recording lost (read back from the scene's barcode) and how the trims fell;
// --trim-at-export-end trims on the main thread as the export answers, as the program did
// before its trims waited for a running recording.
// --paired follows each recording or export with ffmpeg doing the same job (an x11grab
// recording as long, with the backend's encoder settings; a transcode of the same movie with
// the export's codec, padded alike) and prints one "paired:" line: the operation's CPU, the
// trims it asked for and ffmpeg's CPU, so the trims' cost reads against a compared tool.
//
// Threads: the main thread runs the event loop; the facade's own threads do the work.
#include "bench/bench_support.h"
#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/InlinePreviewViewFactory.h"
// Last: it brings in Xlib, whose macros clash with the names above.
#include "bench/capture_series.h"
#include "bench/preview_support.h"

#include <QApplication>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

using namespace pelorin;

namespace {

constexpr int kWaitMs = 10 * 60 * 1000;

struct Memory {
    double rssMiB = 0, inUseMiB = 0, takenMiB = 0;
    int arenas = 0;
};

int arenaCount() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    malloc_info(0, f);
    std::fclose(f);
    int n = 0;
    for (const char* p = text; (p = std::strstr(p, "<heap nr=")); ++p) ++n;
    std::free(text);
    return n;
}

// The trims run on a queue of their own: a reading waits for those asked for so far.
void waitForTrims() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    foundation::afterPendingTrims([done] { *done = true; });
    bench::waitUntil([done] { return done->load(); }, kWaitMs);
}

Memory memoryNow() {
    waitForTrims();
    Memory m;
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    m.rssMiB = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
    const struct mallinfo2 mi = mallinfo2();
    m.inUseMiB = double(mi.uordblks + mi.hblkhd) / (1 << 20);
    m.takenMiB = double(mi.arena + mi.hblkhd) / (1 << 20);
    m.arenas = arenaCount();
    return m;
}

double peakRssMiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The CPU this process has used so far, in ms.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return bench::capture_series::cpuSeconds(u) * 1000;
}

// ffmpeg transcoding `movie` with `codec` onto a padded picture as an export does: its CPU ms,
// or a negative number when it failed.
double ffmpegTranscodeCpuMs(const std::string& movie, const std::string& codec, const std::string& out) {
    const std::string timeLog = out + ".time";
    std::vector<std::string> args = {"/usr/bin/time", "-v", "-o", timeLog, "ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", movie,
                                     "-vf", "scale=iw-80:ih-80,pad=iw+80:ih+80:40:40:color=0x203040", "-c:v",
                                     codec == "hevc" ? "libx265" : "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    if (codec == "hevc") args.insert(args.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
    args.insert(args.end(), {"-c:a", "aac", out});
    const pid_t pid = bench::capture_series::spawn(args, out + ".log");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    std::filesystem::remove(out);
    return bench::capture_series::timedCpu(timeLog) * 1000;
}

// ffmpeg x11grab recording the screen as long, with the backend's encoder settings: its CPU ms.
double ffmpegRecordingCpuMs(const std::string& kind, int ms, const std::string& out) {
    namespace cs = bench::capture_series;
    cs::Options o;
    o.seconds = std::max(1, (ms + 999) / 1000);
    const cs::Run run = cs::recordWithFfmpeg(o, out, kind == "pipeline" ? cs::pipelineEncoder() : cs::compositingEncoder());
    std::filesystem::remove(out);
    return run.failed ? -1 : run.cpu * 1000;
}

void printPaired(const std::string& what, int n, double opCpuMs, const foundation::TrimTimes& trims, double ffmpegCpuMs) {
    std::printf("paired: %s %d: ours %.1f ms CPU, its trims %d, %.2f ms CPU (%.2f ms wall); ffmpeg %.1f ms CPU; trims / ffmpeg "
                "%.6f, ours / ffmpeg %.3f\n",
                what.c_str(), n, opCpuMs, trims.trims, trims.cpuMs, trims.wallMs, ffmpegCpuMs,
                ffmpegCpuMs > 0 ? trims.cpuMs / ffmpegCpuMs : -1, ffmpegCpuMs > 0 ? opCpuMs / ffmpegCpuMs : -1);
    std::fflush(stdout);
}

foundation::TrimTimes trimsSince(const foundation::TrimTimes& before) {
    const auto t = foundation::trimTimes();
    return {t.trims - before.trims, t.wallMs - before.wallMs, t.cpuMs - before.cpuMs, t.longestWallMs};
}

const std::set<int> kRows = {1, 2, 5, 10, 20, 30, 40, 50, 60};

void printRow(const std::string& what, int n, const Memory& m) {
    // The trims since the row before.
    static foundation::TrimTimes before;
    const auto t = foundation::trimTimes();
    std::printf("%s %d: rss %.1f MiB, heap in use %.1f MiB, heap taken %.1f MiB, arenas %d; trims since the row before %d, "
                "%.1f ms (CPU %.1f ms)\n",
                what.c_str(), n, m.rssMiB, m.inUseMiB, m.takenMiB, m.arenas, t.trims - before.trims, t.wallMs - before.wallMs,
                t.cpuMs - before.cpuMs);
    before = t;
    std::fflush(stdout);
}

// A private workspace and defaults, so nothing of the user's is touched.
std::string privateWorkspace() {
    const std::string root = "/tmp/pelorin-memory-bench/" + std::to_string(getpid());
    std::filesystem::create_directories(root);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_VIDEOS_DIR", (root + "/videos").c_str(), 1);
    return root;
}

struct Recorder {
    std::shared_ptr<ScreenRecorderFacade> facade;
    std::optional<std::string> finalized;
    bool failed = false, started = false;
    std::function<void()> afterStart, beforeStop;  // for the next recording alone

    explicit Recorder(foundation::UserDefaults& defaults) : facade(ScreenRecorderFacade::create(defaults)) {
        facade->onRecordingStarted = [this](const std::string&) {
            started = true;
            if (auto then = std::exchange(afterStart, nullptr)) then();
        };
        facade->onRecordingFinalized = [this](const std::string&, const std::string& path) { finalized = path; };
        facade->onRecordingFailed = [this](const engine::EncodableMap&) { failed = true; };
    }

    // One recording stopped `stopAfterMs` after its start; its movie, or nothing on failure.
    std::optional<std::string> record(int n, int stopAfterMs) {
        started = failed = false;
        finalized.reset();
        const engine::EncodableValue args(engine::EncodableMap{{"sessionId", "memory-" + std::to_string(n)}});
        facade->startRecording(&args, nullptr);
        if (!bench::waitUntil([&] { return started || failed; }, kWaitMs) || failed) return std::nullopt;
        QTimer::singleShot(stopAfterMs, Qt::PreciseTimer, [this] {
            if (auto then = std::exchange(beforeStop, nullptr)) then();
            facade->stopRecording(nullptr);
        });
        if (!bench::waitUntil([&] { return finalized || failed; }, kWaitMs)) return std::nullopt;
        bench::waitUntil([&] { return facade->state() == RecorderState::idle; }, kWaitMs);
        return finalized;
    }
};

void forceBackend(const std::string& kind) {
    capture::CaptureBackendSelection::setForcedBackend(kind == "pipeline" ? capture::CaptureBackendKind::display
                                                                          : capture::CaptureBackendKind::full);
}

int recordMany(foundation::UserDefaults& defaults, const std::string& root, const std::string& kind, int count, int stopAfterMs,
               bool paired) {
    forceBackend(kind);
    Recorder r(defaults);
    for (int n = 1; n <= count; ++n) {
        const auto trimsBefore = foundation::trimTimes();
        const double cpuBefore = processCpuMs();
        const auto movie = r.record(n, stopAfterMs);
        if (!movie) {
            std::printf("recording %d failed\n", n);
            return 1;
        }
        std::filesystem::remove(*movie);
        const Memory m = memoryNow();
        const double opCpuMs = processCpuMs() - cpuBefore;
        if (paired) printPaired("recording " + kind, n, opCpuMs, trimsSince(trimsBefore), ffmpegRecordingCpuMs(kind, stopAfterMs, root + "/ffmpeg.mov"));
        if (kRows.count(n) || n == count) printRow("recording " + kind, n, m);
    }
    return 0;
}

int peakOfOneRecording(foundation::UserDefaults& defaults, const std::string& kind, int seconds) {
    forceBackend(kind);
    Recorder r(defaults);
    printRow("before " + kind, 0, memoryNow());
    resetPeakRss();
    const auto movie = r.record(1, seconds * 1000);
    if (!movie) return 1;
    std::printf("peak rss during a %d s recording (%s): %.1f MiB\n", seconds, kind.c_str(), peakRssMiB());
    printRow("after " + kind, 1, memoryNow());
    std::filesystem::remove(*movie);
    return 0;
}

ExportVideoArguments exportArguments(const std::string& root, const std::string& movie, const std::string& codec) {
    ExportVideoArguments a;
    a.path = movie;
    a.format = "mp4";
    a.codec = codec;
    a.padding = 40;
    a.cornerRadius = 16;
    a.backgroundColor = 0xFF203040;
    a.directoryOverride = root + "/exports";
    std::filesystem::create_directories(*a.directoryOverride);
    return a;
}

// The recording (grab pipeline backend) that the exports take.
std::optional<std::string> recordingToExport(Recorder& r, int seconds) {
    forceBackend("pipeline");
    const auto movie = r.record(0, seconds * 1000);
    if (!movie) std::printf("the recording to export failed\n");
    return movie;
}

int exportMany(foundation::UserDefaults& defaults, const std::string& root, const std::string& codec, int count, bool paired) {
    Recorder r(defaults);
    const auto movie = recordingToExport(r, 3);
    if (!movie) return 1;
    printRow("recorded " + codec, 0, memoryNow());
    for (int n = 1; n <= count; ++n) {
        const ExportVideoArguments a = exportArguments(root, *movie, codec);
        std::optional<std::string> out;
        bool failed = false;
        auto reply = std::make_shared<engine::MethodResultFunctions>(
            [&](const engine::EncodableValue& v) { out = v.asString() ? *v.asString() : std::string(); },
            [&](const engine::ChannelError&) { failed = true; });
        const auto trimsBefore = foundation::trimTimes();
        const double cpuBefore = processCpuMs();
        r.facade->exportVideo(a, [](double) {}, reply);
        if (!bench::waitUntil([&] { return out || failed; }, kWaitMs) || failed) {
            std::printf("export %d failed\n", n);
            return 1;
        }
        std::filesystem::remove(*out);
        const Memory m = memoryNow();
        const double opCpuMs = processCpuMs() - cpuBefore;
        if (paired) printPaired("export " + codec, n, opCpuMs, trimsSince(trimsBefore), ffmpegTranscodeCpuMs(*movie, codec, root + "/ffmpeg.mp4"));
        if (kRows.count(n) || n == count) printRow("export " + codec, n, m);
    }
    return 0;
}

// One recording of `seconds` with an HEVC export of a 1 s recording started as it starts, so that
// the export ends while it runs.
int recordBesideAnExport(foundation::UserDefaults& defaults, const std::string& root, const std::string& kind, int seconds,
                         bool trimAtExportEnd) {
    Recorder r(defaults);
    const auto source = recordingToExport(r, 1);
    if (!source) return 1;
    waitForTrims();
    forceBackend(kind);
    using Clock = std::chrono::steady_clock;
    Clock::time_point startedAt, exportEnd, stoppedAt;
    std::optional<std::string> exported;
    bool exportFailed = false;
    double mainThreadTrimMs = 0;
    int trimsAtExportEnd = 0, trimsAtStop = 0;
    auto reply = std::make_shared<engine::MethodResultFunctions>(
        [&](const engine::EncodableValue& v) {
            exportEnd = Clock::now();
            trimsAtExportEnd = foundation::trimTimes().trims;
            exported = v.asString() ? *v.asString() : std::string();
            if (trimAtExportEnd) {
                malloc_trim(0);
                mainThreadTrimMs = std::chrono::duration<double, std::milli>(Clock::now() - exportEnd).count();
            }
        },
        [&](const engine::ChannelError&) { exportFailed = true; });
    r.afterStart = [&] {
        startedAt = Clock::now();
        r.facade->exportVideo(exportArguments(root, *source, "hevc"), [](double) {}, reply);
    };
    r.beforeStop = [&] {
        stoppedAt = Clock::now();
        trimsAtStop = foundation::trimTimes().trims;
    };
    const auto movie = r.record(1, seconds * 1000);
    if (!movie || !bench::waitUntil([&] { return exported || exportFailed; }, kWaitMs) || exportFailed) {
        std::printf("the recording or the export beside it failed\n");
        return 1;
    }
    const auto seen = bench::capture_series::readBack(*movie, true);
    const auto at = [&](Clock::time_point t) { return std::chrono::duration<double>(t - startedAt).count(); };
    std::printf("beside %s: lost %lld of the source frames, %lld frames in the movie; the export ended %.2f s into the "
                "recording, the stop %.2f s; trims between the export's end and the stop %d%s\n",
                kind.c_str(), static_cast<long long>(seen.lost()), static_cast<long long>(seen.frames), at(exportEnd), at(stoppedAt),
                trimsAtStop - trimsAtExportEnd,
                trimAtExportEnd ? (", and one on the main thread at the export's end: " + bench::capture_series::fixed(mainThreadTrimMs, 1) + " ms").c_str()
                                : "");
    printRow("after the recording beside an export", 1, memoryNow());
    std::filesystem::remove(*movie);
    std::filesystem::remove(*exported);
    return 0;
}

int previewMany(foundation::UserDefaults& defaults, int count) {
    forceBackend("pipeline");
    Recorder r(defaults);
    const auto movie = r.record(0, 3000);
    if (!movie) {
        std::printf("the recording to preview failed\n");
        return 1;
    }
    printRow("recorded preview", 0, memoryNow());
    InlinePreviewViewFactory factory(nullptr);
    for (int n = 1; n <= count; ++n) {
        std::unique_ptr<InlinePreviewView> view(factory.makePreviewView(n, engine::EncodableValue()));
        view->resize(1440, 810);
        view->show();
        bool ready = false;
        bench::watchPreviewReady(*view, ready);
        CompositionParams params = bench::previewComposition();
        view->updateComposition(params, "externalUpdate", false, {});
        view->open(*movie, "memory-preview-" + std::to_string(n));
        if (!bench::waitUntil([&] { return ready; }, kWaitMs)) {
            std::printf("preview %d not ready\n", n);
            return 1;
        }
        view->play();
        if (!bench::waitUntil([&] { return view->player() && view->player()->currentTime() >= 1.0; }, kWaitMs)) {
            std::printf("preview %d did not play\n", n);
            return 1;
        }
        view->close("memory benchmark");
        view.reset();
        bench::waitUntil([] { return false; }, 200);  // lets the closed player's queued work run
        if (kRows.count(n) || n == count) printRow("preview", n, memoryNow());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--scene-child") return bench::capture_series::runScene(args[1]);
    bool defaultAllocator = false, trimAtExportEnd = false, paired = false;
    int arenas = 1;
    int stopAfterMs = 50;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--default-allocator") defaultAllocator = true;
        else if (args[i] == "--trim-at-export-end") trimAtExportEnd = true;
        else if (args[i] == "--paired") paired = true;
        else if (args[i] == "--arenas" && i + 1 < args.size()) arenas = std::stoi(args[++i]);
        else if (args[i] == "--stop-after-ms" && i + 1 < args.size()) stopAfterMs = std::stoi(args[++i]);
        else positional.push_back(args[i]);
    }
    if (positional.size() < 2) {
        std::fprintf(stderr, "usage: memory_benchmark record|export|preview|peak|beside ...\n");
        return 2;
    }
    if (!defaultAllocator) foundation::useArenas(arenas);
    XInitThreads();
    const std::string root = privateWorkspace();
    QApplication app(argc, argv);
    foundation::UserDefaults defaults(root + "/defaults.json");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t scene = bench::capture_series::spawn({self, "--scene-child", "busy"});
    bench::waitUntil([] { return false; }, 2000);  // the scene's window is up and moving
    std::printf("nproc %d, load average %.2f before; allocator %s\n", int(sysconf(_SC_NPROCESSORS_ONLN)),
                bench::capture_series::loadAverage(), defaultAllocator ? "glibc default" : (std::to_string(arenas) + " arena(s), trimmed after each operation").c_str());
    const std::string& mode = positional[0];
    int status = 2;
    if (mode == "record" && positional.size() >= 3) status = recordMany(defaults, root, positional[1], std::stoi(positional[2]), stopAfterMs, paired);
    else if (mode == "peak" && positional.size() >= 3) status = peakOfOneRecording(defaults, positional[1], std::stoi(positional[2]));
    else if (mode == "export" && positional.size() >= 3) status = exportMany(defaults, root, positional[1], std::stoi(positional[2]), paired);
    else if (mode == "beside" && positional.size() >= 3)
        status = recordBesideAnExport(defaults, root, positional[1], std::stoi(positional[2]), trimAtExportEnd);
    else if (mode == "preview") status = previewMany(defaults, std::stoi(positional[1]));
    std::printf("load average %.2f after\n", bench::capture_series::loadAverage());
    kill(scene, SIGTERM);
    waitpid(scene, nullptr, 0);
    std::filesystem::remove_all(root);
    return status;
}
