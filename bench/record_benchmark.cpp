// Recording benchmark: the grab pipeline backend (libx264) against ffmpeg x11grab and
// SimpleScreenRecorder with the same encoder settings, on the busy scene (every frame changes,
// each numbered, so lost source frames are read back from the movies), 1920x1080 at 60 fps,
// 30 s a recording, the recorders alternating run by run. Reports frames in the movie, source
// frames lost, CPU per recorded second, the X server's CPU, the ratios to each peer, and the
// backend's own counters. Run it through bench/run_record_benchmark.sh.
//
// The allocator is set up at start as the program does (one malloc arena, trimmed when a
// recording ends); --default-allocator keeps glibc's, for the figures side by side.
//
//   record_benchmark [--seconds N] [--fps N] [--runs N] [--still] [--out DIR]
//                    [--only pipeline,ffmpeg264,ssr264] [--default-allocator]
#include "capture_series.h"

int main(int argc, char** argv) {
    XInitThreads();
    pelorin::bench::capture_series::Options o;
    o.out = "/tmp/pelorin-record-bench";
    o.cases = {"pipeline", "ffmpeg264", "ssr264"};
    return pelorin::bench::capture_series::runSeries(argc, argv, o, "Grab pipeline backend");
}
