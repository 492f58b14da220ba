/*
 * Puts windows of known content on the X display and decodes recordings of them, so a test can
 * compare what was shown with what was stored. Colours travel as 0xRRGGBB from a window's regions,
 * through the recorder, to a decoded frame's pixel lookup, where a tolerant comparison absorbs
 * encoding loss. The decoder makes one pass over a file and returns counts, times, chosen pictures
 * and mono audio in one result that owns its data. The signal helpers then measure that audio by
 * loudness or by the share of one frequency.
 */
#pragma once
// Helpers of the video capture tests (also used by the backend tests under tests/Runner):
// a window of solid colour regions on the private X display, and a movie reader that decodes
// a recording with libavformat/libavcodec.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test {

// The colour is handed to X as a raw pixel value, so it relies on a visual laid out as 0xRRGGBB.
struct ColourRegion {
    int x, y, width, height;  // relative to the window
    uint32_t rgb;             // 0xRRGGBB
};

// An override-redirect window (no window manager runs) with a background colour and child
// windows of other colours; the X server paints window backgrounds itself, so no Expose
// handling is needed.
class ColourWindow {
public:
    // Returns early without a display, leaving win_ at 0. Callers check ok() before any other
    // call, because those pass dpy_ straight to Xlib.
    ColourWindow(int x, int y, int width, int height, uint32_t background, const std::vector<ColourRegion>& regions) {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) return;
        Window root = DefaultRootWindow(dpy_);
        XSetWindowAttributes a{};
        a.override_redirect = 1;
        a.background_pixel = background;
        win_ = XCreateWindow(dpy_, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        for (const auto& r : regions) {
            XSetWindowAttributes ca{};
            ca.background_pixel = r.rgb;
            Window c = XCreateWindow(dpy_, win_, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &ca);
            // A child mapped inside an unmapped parent stays invisible, so the regions appear
            // together with the window when XMapRaised runs below.
            XMapWindow(dpy_, c);
        }
        XMapRaised(dpy_, win_);
        XSync(dpy_, 0);
        // Mapping is a request to the server, so the state is polled up to 100 times with 10 ms
        // between, about one second in all. When that runs out the constructor carries on, and
        // ok() still reports only the connection.
        for (int i = 0; i < 100; ++i) {
            XWindowAttributes wa{};
            XGetWindowAttributes(dpy_, win_, &wa);
            if (wa.map_state == IsViewable) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XSync(dpy_, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~ColourWindow() {
        if (!dpy_) return;
        XDestroyWindow(dpy_, win_);
        XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // Moves the window (used to make moving content).
    void moveTo(int x, int y) {
        XMoveWindow(dpy_, win_, x, y);
        // XSync waits until the server has handled the move, so a capture started after this call
        // sees the new position.
        XSync(dpy_, 0);
    }
    unsigned long id() const { return win_; }
    // Marks the window as belonging to process `pid` (_NET_WM_PID), as a toolkit does.
    void setOwnerPid(long pid) {
        Atom netPid = XInternAtom(dpy_, "_NET_WM_PID", False);
        // For format 32 Xlib reads the data as an array of long, even where long has 64 bits. That
        // is why pid is a long and its address can be passed as it is.
        XChangeProperty(dpy_, win_, netPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        XSync(dpy_, 0);
    }
    void raise() {
        XRaiseWindow(dpy_, win_);
        XSync(dpy_, 0);
    }
    // Paints the whole window (not its child windows) in another colour.
    void setBackground(uint32_t rgb) {
        XSetWindowBackground(dpy_, win_, rgb);
        // Setting the background only changes what later clears paint. Clearing the window is what
        // puts the new colour on screen.
        XClearWindow(dpy_, win_);
        XSync(dpy_, 0);
    }

private:
    Display* dpy_ = nullptr;
    Window win_ = 0;
};

// A window of random pixels, painted anew every 30 ms on a thread of its own (with its own
// display connection), for as long as it lives: a picture no encoder can make small. Made once
// the X server shows its first noise (or its painter gave up).
class NoiseWindow {
public:
    // The window starts plain grey. The wait below ends when paint() sets shown_, or after one
    // minute, so a stuck painter cannot hang the test run.
    NoiseWindow(int x, int y, int width, int height) : window_(x, y, width, height, 0x808080, {}) {
        if (!window_.ok()) return;
        // The thread keeps `this`, so the object must stay at its address. The atomic members
        // already rule out copying and moving it.
        painter_ = std::thread([this, width, height] { paint(width, height); });
        const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!shown_ && std::chrono::steady_clock::now() < cap) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~NoiseWindow() {
        stop_ = true;
        // Joined here because the members are destroyed after this body, and paint() draws into
        // window_ until it has left its loop.
        if (painter_.joinable()) painter_.join();
    }
    bool ok() const { return window_.ok(); }

private:
    void paint(int width, int height) {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            // Releases the constructor, which would otherwise wait out its full minute.
            shown_ = true;
            return;
        }
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        // The image points into the vector, so refilling the vector changes the next picture
        // without a copy. The final 0 lets Xlib work out the bytes per row from the width and the
        // 32-bit padding.
        XImage* image = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(pixels.data()), unsigned(width), unsigned(height), 32, 0);
        // Window ids are valid across the whole server, so this second connection can draw into a
        // window that the first one created.
        GC gc = XCreateGC(dpy, window_.id(), 0, nullptr);
        uint32_t seed = 1;
        while (!stop_) {
            // The shift drops the generator's low bits, which repeat after short cycles, and
            // leaves a 24-bit value that fills the three colour bytes. The seed carries over
            // between rounds, so successive pictures differ.
            for (auto& p : pixels) p = (seed = seed * 1664525u + 1013904223u) >> 8;
            XPutImage(dpy, window_.id(), gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
            XSync(dpy, 0);
            // Set after XSync, so the server has processed the noise before the constructor
            // returns.
            shown_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // XDestroyImage also frees the data it points to, so the pointer is cleared first.
        image->data = nullptr;  // the vector owns the pixels
        XDestroyImage(image);
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
    }

    ColourWindow window_;
    std::thread painter_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> shown_{false};
};

// One picture converted to RGB. Rows are padded, so a pixel's offset must use stride and not width
// * 3.
struct DecodedFrame {
    int64_t index = 0;
    double time = 0;
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> rgb;  // RGB24, `stride` bytes a row
    // Does no bounds check: x must be below width and y below height. The result has the 0xRRGGBB
    // form of ColourRegion::rgb, ready for near().
    uint32_t at(int x, int y) const {
        const uint8_t* p = rgb.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// The three audio vectors run in parallel, with one entry per audio stream that has a decoder.
// trackHandlers instead has an entry for each stream, empty where no name is stored, so its
// indexes can differ from theirs.
struct DecodedMovie {
    bool opened = false;
    std::string error;
    std::string formatName;
    std::string videoCodec;
    int width = 0, height = 0;
    int64_t videoFrames = 0;
    double videoDuration = 0;          // the end of the last picture, seconds
    std::vector<double> keyframeTimes;
    std::vector<DecodedFrame> keptFrames;
    std::vector<std::string> audioCodecs;
    std::vector<int> audioSampleRates;
    std::vector<std::vector<float>> audioMono;  // per audio track, decoded, mixed to mono
    std::vector<std::string> trackHandlers;    // handler_name of each stream
};

// Compares each channel by itself, with the tolerance included. At 24, 0xe71010 is near 0xff0000
// (differences 24, 16 and 16), while 0xe61010 is not (25).
inline bool near(uint32_t a, uint32_t b, int tolerance = 24) {
    for (int shift : {16, 8, 0}) {
        int ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

// The area scene of the second-monitor tests: a 300 x 200 crop whose left half is red and right half blue.
inline void expectRedBlueHalves(const DecodedFrame& f) {
    const uint32_t red = 0xff0000, blue = 0x0000ff;
    EXPECT_TRUE(near(f.at(4, 4), red)) << std::hex << f.at(4, 4);
    EXPECT_TRUE(near(f.at(140, 190), red));
    EXPECT_TRUE(near(f.at(160, 10), blue));
    EXPECT_TRUE(near(f.at(295, 195), blue));
}

// Decodes the whole movie; keeps frames whose index is in `keep` (negative: counted from the end
// is not supported; use -1 to keep the last frame).
inline DecodedMovie decodeMovie(const std::string& path, std::vector<int64_t> keep = {0}, bool keepLast = true,
                                bool decodeAudio = true) {
    DecodedMovie m;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        m.error = "cannot open";
        return m;
    }
    avformat_find_stream_info(fmt, nullptr);
    m.opened = true;
    m.formatName = fmt->iformat->name;
    int videoIndex = -1;
    // A null entry means that the stream's packets are skipped in both decoding loops.
    std::vector<AVCodecContext*> decs(fmt->nb_streams, nullptr);
    std::vector<int> audioSlot(fmt->nb_streams, -1);
    std::vector<SwrContext*> swrs(fmt->nb_streams, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const AVDictionaryEntry* h = av_dict_get(st->metadata, "handler_name", nullptr, 0);
        m.trackHandlers.push_back(h ? h->value : "");
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) continue;
        // Only the first video stream that has a decoder is read.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
            videoIndex = static_cast<int>(i);
            m.videoCodec = codec->name;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioSlot[i] = static_cast<int>(m.audioCodecs.size());
            m.audioCodecs.push_back(codec->name);
            m.audioSampleRates.push_back(st->codecpar->sample_rate);
            m.audioMono.emplace_back();
            // The track keeps its codec name, sample rate and an empty sample list, but gets no
            // decoder.
            if (!decodeAudio) continue;
        } else {
            continue;
        }
        decs[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decs[i], st->codecpar);
        decs[i]->thread_count = 4;
        if (avcodec_open2(decs[i], codec, nullptr) < 0) {
            avcodec_free_context(&decs[i]);
        }
    }
    SwsContext* sws = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    DecodedFrame lastFrame;
    // Reads the shared `frame`, which the calling loops release right afterwards, so whatever must
    // last is copied out here.
    auto handleFrame = [&](unsigned si) {
        AVStream* st = fmt->streams[si];
        if (static_cast<int>(si) == videoIndex) {
            int64_t idx = m.videoFrames++;
            m.width = frame->width;
            m.height = frame->height;
            double t = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp * av_q2d(st->time_base);
            // Takes the higher of the two rates, which gives the shorter guess for a picture's
            // length. With 15 and 30, a picture at 1.0 s is taken to end at about 1.033 s. Without
            // a rate the length is 0.
            const double rate = std::max(st->avg_frame_rate.num ? av_q2d(st->avg_frame_rate) : 0.0,
                                         st->r_frame_rate.num ? av_q2d(st->r_frame_rate) : 0.0);
            double fd = rate > 0 ? 1.0 / rate : 0;
            m.videoDuration = std::max(m.videoDuration, t + fd);
            if (frame->key_frame) m.keyframeTimes.push_back(t);
            // With keepLast each picture is converted, since only the end of the file shows which
            // one was last.
            bool want = keepLast;
            for (auto k : keep) want = want || k == idx;
            if (!want) return;
            DecodedFrame d;
            d.index = idx;
            d.time = t;
            d.width = frame->width;
            d.height = frame->height;
            // Rounds the row up to a multiple of 64 bytes: 300 pixels need 900 bytes and get 960.
            d.stride = (d.width * 3 + 63) / 64 * 64;
            d.rgb.resize(static_cast<size_t>(d.stride) * d.height + 1024);
            sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), d.width, d.height,
                                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            // Repeated for each picture because sws_getCachedContext may have returned a new
            // context. Input is read as limited-range BT.709 and output is full range, so white
            // comes out as 255.
            sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
            uint8_t* dst[4] = {d.rgb.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {d.stride, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            bool explicitKeep = false;
            for (auto k : keep) explicitKeep = explicitKeep || k == idx;
            // Stored as a copy, because the next line may move d away.
            if (explicitKeep) m.keptFrames.push_back(d);
            if (keepLast) lastFrame = std::move(d);
        } else if (audioSlot[si] >= 0) {
            auto& out = m.audioMono[static_cast<size_t>(audioSlot[si])];
            // Built on the track's first decoded frame, whose format and channel layout it needs.
            // Input and output rates are equal, so it only mixes to mono and converts to float.
            if (!swrs[si]) {
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                swr_alloc_set_opts2(&swrs[si], &mono, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
                swr_init(swrs[si]);
            }
            std::vector<float> buf(static_cast<size_t>(frame->nb_samples) + 256);
            uint8_t* o[1] = {reinterpret_cast<uint8_t*>(buf.data())};
            int got = swr_convert(swrs[si], o, static_cast<int>(buf.size()), const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
            if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        unsigned si = static_cast<unsigned>(pkt->stream_index);
        if (si < decs.size() && decs[si] && avcodec_send_packet(decs[si], pkt) >= 0) {
            // One packet may yield no frame or several. Taking them all before the next packet
            // keeps the decoder ready for more input.
            while (avcodec_receive_frame(decs[si], frame) >= 0) {
                handleFrame(si);
                av_frame_unref(frame);
            }
        }
        av_packet_unref(pkt);
    }
    for (unsigned si = 0; si < decs.size(); ++si) {
        if (!decs[si]) continue;
        // A null packet tells the decoder that the input has ended, so it hands out the frames it
        // still holds for reordering or threading. Without this the last pictures would be missing
        // from the count.
        avcodec_send_packet(decs[si], nullptr);
        while (avcodec_receive_frame(decs[si], frame) >= 0) {
            handleFrame(si);
            av_frame_unref(frame);
        }
    }
    if (keepLast && !lastFrame.rgb.empty()) m.keptFrames.push_back(std::move(lastFrame));
    // A fragment's last picture lasts until the track's end (the reader guesses one frame).
    if (videoIndex >= 0 && fmt->streams[videoIndex]->duration > 0) {
        const AVStream* st = fmt->streams[videoIndex];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        // With start 0, duration 90000 and a time base of 1/30000 the track ends at 3 s. The
        // maximum keeps the later of this and the end found from the pictures.
        m.videoDuration = std::max(m.videoDuration, (start + st->duration) * av_q2d(st->time_base));
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    sws_freeContext(sws);
    for (auto& s : swrs) swr_free(&s);
    for (auto& d : decs) avcodec_free_context(&d);
    avformat_close_input(&fmt);
    return m;
}

// Relative power of a frequency in a signal (Goertzel power over mean power), 0..~1.
inline double toneStrength(const std::vector<float>& x, double freq, int rate, size_t from = 0, size_t count = 0) {
    if (count == 0 || from + count > x.size()) count = x.size() > from ? x.size() - from : 0;
    // Too few samples to separate frequencies. Of 1000 samples, from = 900 leaves 100, so the
    // result is 0.
    if (count < 256) return 0;
    double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0, energy = 0;
    for (size_t i = from; i < from + count; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(x[i]) * x[i];
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (energy <= 1e-12) return 0;
    return 2.0 * power / (count * energy);
}

// Treats from and count as toneStrength() does and returns 0 for an empty range. A full-scale sine
// gives about 0.707.
inline double rms(const std::vector<float>& x, size_t from = 0, size_t count = 0) {
    if (count == 0 || from + count > x.size()) count = x.size() > from ? x.size() - from : 0;
    if (count == 0) return 0;
    double e = 0;
    for (size_t i = from; i < from + count; ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / count);
}

// True when the file holds fragment boxes ("moof").
inline bool hasMovieFragments(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return data.find("moof") != std::string::npos;
}

// Returns the status from std::system, which is 0 on success; on Linux an exit code of 1 arrives
// as 256. The redirection binds to the last command if cmd holds several.
inline int runCommand(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

}  // namespace pelorin::test
