#pragma once
// Small synthetic recordings for the media and export tests: a movie of four flat colour
// quadrants (red, green / blue, white) written by the capture framework's movie writer (the
// real raw-recording format), with tones on its audio tracks; a WAV file without video.
#include "Frameworks/Capture/MovieWriter.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace pelorin::test {

struct Rgb {
    int r, g, b;
};

inline constexpr Rgb kQuadRed{255, 0, 0}, kQuadGreen{0, 255, 0}, kQuadBlue{0, 0, 255}, kQuadWhite{255, 255, 255};

struct FixtureTone {
    double frequency = 440;
    float amplitude = 0.5f;
};

// The colour of the quadrant that holds (x, y) of a w x h picture.
inline Rgb quadrantAt(int x, int y, int w, int h) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? kQuadGreen : kQuadRed;
    return right ? kQuadWhite : kQuadBlue;
}

// BT.709 limited-range Y, Cb, Cr of a colour.
inline void toYuv(Rgb c, uint8_t& y, uint8_t& u, uint8_t& v) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    y = uint8_t(std::lround(16 + 219 * luma));
    u = uint8_t(std::lround(128 + 224 * (b - luma) / 1.8556));
    v = uint8_t(std::lround(128 + 224 * (r - luma) / 1.5748));
}

// Writes `seconds` of quadrant pictures at `fps` in `codec`, one audio track per tone (mono sine).
inline void writeQuadrantMovie(const std::string& path, int width, int height, int fps, double seconds,
                               const std::vector<FixtureTone>& tones = {},
                               capture::VideoCodecKind codec = capture::VideoCodecKind::h264) {
    capture::MovieSettings s;
    s.path = path;
    s.video.codec = codec;
    s.video.width = width;
    s.video.height = height;
    s.video.frameRate = fps;
    s.video.preset = "ultrafast";
    for (size_t i = 0; i < tones.size(); ++i) s.audioTracks.push_back({"Track " + std::to_string(i), 1, 128000});
    auto writer = capture::MovieWriter::create(s);
    ASSERT_TRUE(writer.ok()) << writer.error().description;
    auto& w = *writer.value();
    const int frames = int(std::lround(seconds * fps));
    for (int k = 0; k < frames; ++k) {
        auto f = w.makeVideoFrame();
        ASSERT_TRUE(f.ok());
        AVFrame* frame = f.value().get();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t Y, U, V;
                toYuv(quadrantAt(x, y, width, height), Y, U, V);
                frame->data[0][y * frame->linesize[0] + x] = Y;
                if (x % 2 == 0 && y % 2 == 0) {
                    frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = U;
                    frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = V;
                }
            }
        ASSERT_TRUE(w.encodeVideo(frame, k).ok());
    }
    const int samples = int(std::lround(seconds * capture::MovieWriter::kAudioSampleRate));
    for (size_t t = 0; t < tones.size(); ++t) {
        std::vector<float> tone(static_cast<size_t>(samples));
        const int fade = capture::MovieWriter::kAudioSampleRate / 10;  // soft edges keep the encoder from overshooting
        for (int i = 0; i < samples; ++i) {
            const float edge = float(std::min({1.0, double(i) / fade, double(samples - i) / fade}));
            tone[size_t(i)] = edge * tones[t].amplitude *
                              float(std::sin(2 * M_PI * tones[t].frequency * i / capture::MovieWriter::kAudioSampleRate));
        }
        ASSERT_TRUE(w.writeAudio(int(t), tone.data(), samples, 1).ok());
    }
    auto done = w.finish();
    ASSERT_TRUE(done.ok()) << done.error().description;
}

// A 16-bit mono WAV file with a tone: audio but no video.
inline void writeToneWav(const std::string& path, double seconds, float amplitude = 0.5f) {
    const int rate = 48000, n = int(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4); u32(36 + uint32_t(n) * 2); out.write("WAVE", 4);
    out.write("fmt ", 4); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    out.write("data", 4); u32(uint32_t(n) * 2);
    for (int i = 0; i < n; ++i) u16(uint16_t(int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * i / rate)))));
}

}  // namespace pelorin::test
