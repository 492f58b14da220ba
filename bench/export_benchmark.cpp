// Export benchmark helper, driven by bench/run_export_benchmark.sh. Modes:
//   sidecar <movie> <seconds>                 writes a cursor sidecar: the pointer circles the
//                                             picture and shows a second cursor image for 2 s of
//                                             every 6 s (automatic zoom)
//   export <movie> <output> <h264|hevc> <w> <h>   runs LetterboxExporter with padding, rounded
//                                             corners, a background colour and the cursor
//   compose <movie> <w> <h>                   the same pipeline with encoding switched off
// Each run prints one line: "frames=<n> seconds=<wall> fps=<n/wall> maxrss_mib=<peak RSS>".
#include "Frameworks/Media/ExportSession.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Export/CompositionBuilder.h"
#include "Runner/Capture/Export/LetterboxExporter.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include <sys/resource.h>

using namespace pelorin;

namespace {

// Linux gives ru_maxrss in KiB, so 1024 makes MiB. It is the peak of the process's whole life, not
// of one step, so each measurement needs a process of its own.
double maxRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void report(int64_t frames, double seconds) {
    std::printf("frames=%lld seconds=%.3f fps=%.2f maxrss_mib=%.1f\n", (long long)frames, seconds, frames / seconds,
                maxRssMiB());
}

// Fills the pixels row by row, four bytes each, 32 * 32 * 4 = 4096 in all. Colour is zeroed
// wherever alpha is 0 and alpha is otherwise 255, so the bytes read the same as straight or
// premultiplied alpha.
CursorSprite arrow(int64_t id, uint8_t shade) {
    CursorSprite s{id, 32, 32, 2, 2, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A right triangle cut off at 20 columns: row 5 sets 6 pixels, rows 19 to 31 set 20
            // each.
            const bool on = x <= y && x < 20;
            const uint8_t a = on ? 255 : 0;
            s.pixels.insert(s.pixels.end(), {uint8_t(on ? shade : 0), uint8_t(on ? shade : 0), uint8_t(on ? shade : 0), a});
        }
    return s;
}

int writeSidecar(const std::string& movie, double seconds) {
    CursorRecording r;
    r.sprites = {arrow(0, 20), arrow(1, 235)};
    // 60 samples per second of movie, the fraction cut off: 2.5 s gives 150 samples, the last at
    // 149/60 = 2.48 s.
    for (int i = 0; i < int(seconds * 60); ++i) {
        const double t = i / 60.0;
        // t = 9.5 leaves 3.5 and picks sprite 1; t = 11.5 leaves 5.5 and goes back to sprite 0. A
        // movie of 3 s or less never shows the second one.
        const bool other = std::fmod(t, 6.0) >= 3.0 && std::fmod(t, 6.0) < 5.0;
        // Both coordinates stay within 0.2 to 0.8. The last value must be the id of one of the
        // sprites above.
        r.frames.push_back({t, 0.5 + 0.3 * std::sin(t * 0.7), 0.5 + 0.3 * std::cos(t * 0.9), other ? 1 : 0});
    }
    auto ok = CursorSidecar::write(CursorSidecar::sidecarPath(movie), r);
    if (!ok) std::fprintf(stderr, "%s\n", ok.error().description.c_str());
    return ok ? 0 : 1;
}

// Shared by export and compose, so that the two modes' figures differ by the encoding and not by
// the look.
CompositionParams lookOf(int w, int h) {
    CompositionParams p;
    p.targetWidth = w;
    p.targetHeight = h;
    p.padding = 60;
    p.cornerRadius = 24;
    p.backgroundColor = 0xFF204060;
    p.showCursor = true;
    p.zoomFactor = 1.8;
    return p;
}

int runExport(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ExportRequest r;
    r.input = argv[2];
    r.output = argv[3];
    r.codec = argv[4];
    r.format = "mp4";
    r.targetWidth = std::stod(argv[5]);
    r.targetHeight = std::stod(argv[6]);
    const auto look = lookOf(int(r.targetWidth), int(r.targetHeight));
    r.padding = look.padding;
    r.cornerRadius = look.cornerRadius;
    r.backgroundColor = look.backgroundColor;
    r.showCursor = true;
    r.zoomFactor = look.zoomFactor;
    LetterboxExporter exporter;
    // Stays 1 unless the export succeeds. The callback writes it by reference, which holds because
    // exec() keeps this frame alive until quit().
    int rc = 1;
    const auto start = std::chrono::steady_clock::now();
    exporter.exportVideo(r, {}, [&](const Result<std::string>& result) {
        // Taken before the probe below, so reading the output back does not count as export time.
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result) {
            std::fprintf(stderr, "export failed: %s\n", result.error().description.c_str());
        } else {
            auto info = media::probeMediaAsset(result.value());
            const double duration = info ? info->duration : 0;
            // The count is derived from the output's length at 60 frames per second: 10 s reports
            // 600. An output that cannot be probed reports 0.
            report(int64_t(std::llround(duration * 60)), secs);
            rc = 0;
        }
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return rc;
}

int runCompose(char** argv) {
    const std::string input = argv[2];
    auto asset = media::probeMediaAsset(input);
    if (!asset) return 1;
    auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(input));
    const int w = std::stoi(argv[3]), h = std::stoi(argv[4]);
    auto params = lookOf(w, h);
    CompositionBuilder builder;
    // The sidecar is optional: without one both cursor pointers are null.
    auto built = builder.buildPreview(*asset, params, cursor ? &cursor->sprites : nullptr, cursor ? &cursor->frames : nullptr,
                                      std::nullopt, true);
    if (!built) return 1;
    auto composition = std::make_shared<const VideoComposition>(built->composition);
    media::ExportSessionConfig config;
    config.inputPath = input;
    config.writer.width = w;
    config.writer.height = h;
    config.writer.frameRate = 60;
    config.duration = composition->duration;
    config.encode = false;
    // The lambda holds its own reference to the composition, and looks frames up by time, ignoring
    // the index.
    config.frameState = [composition](int64_t, double t) { return composition->frameState(t); };
    auto session = media::ExportSession::make(config);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    session->start([&](const media::ExportOutcome&) {
        // Notifying under the lock matters: the waiter cannot return and destroy cv and m, both
        // locals, before notify_all is done.
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // The predicate covers a session that finishes before the wait begins.
    cv.wait(lock, [&] { return done; });
    report(session->framesComposed(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sidecar" && argc == 4) return writeSidecar(argv[2], std::stod(argv[3]));
    if (mode == "export" && argc == 7) return runExport(argc, argv);
    if (mode == "compose" && argc == 5) return runCompose(argv);
    std::fprintf(stderr, "usage: export_benchmark sidecar|export|compose ...\n");
    return 2;
}
