// Capture backends benchmark: the compositing backend (libx265; the plain grab, and with one of
// our own windows left out so the picture is composed from window pixmaps) and the grab pipeline
// backend (libx264), each against ffmpeg x11grab and SimpleScreenRecorder with its encoder's
// settings, on the busy scene or (--still) a still desktop, the recorders alternating run by
// run. Reports frames, lost source frames (busy scene), CPU per recorded second and the X
// server's CPU of every recorder. Run it through bench/run_capture_backends_benchmark.sh.
// The allocator is set up at start as the program does; --default-allocator keeps glibc's.
//
//   capture_backends_benchmark [--seconds N] [--fps N] [--runs N] [--still] [--out DIR]
//       [--only compositing,composed,ffmpeg265,ssr265,pipeline,ffmpeg264,ssr264] [--default-allocator]
#include "capture_series.h"

int main(int argc, char** argv) {
    XInitThreads();
    pelorin::bench::capture_series::Options o;
    o.out = "/tmp/pelorin-capture-backends-bench";
    o.cases = {"compositing", "composed", "ffmpeg265", "ssr265", "pipeline", "ffmpeg264", "ssr264"};
    return pelorin::bench::capture_series::runSeries(argc, argv, o, "Capture backends");
}
