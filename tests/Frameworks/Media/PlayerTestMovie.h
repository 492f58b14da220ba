#pragma once
// Small movies for the player tests, made once per run with the ffmpeg command-line tool:
// a moving test picture at 30 frames a second, with or without a 440 Hz tone; and a numbered
// movie whose pictures show their own number.
#include "Frameworks/Media/RgbaImage.h"
#include "support/TempFiles.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace pelorin::test {

inline std::string makePlayerMovie(const std::string& name, double seconds, bool withSound, int width = 320,
                                   int height = 240) {
    const std::string path = tempFile("player", name);
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                      std::to_string(height) + ":rate=30";
    if (withSound) cmd += " -f lavfi -i sine=frequency=440:sample_rate=48000";
    cmd += " -t " + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15";
    if (withSound) cmd += " -c:a aac";
    cmd += " '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// A long movie with a 440 Hz tone, made quickly: one minute of a small moving picture at 5
// frames a second, copied `minutes` times one after the other without encoding again.
inline std::string makeLongPlayerMovie(const std::string& name, int minutes) {
    const std::string minute = tempFile("player", name + ".minute.mov");
    const std::string list = tempFile("player", name + ".list");
    const std::string path = tempFile("player", name);
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=5 -f lavfi -i "
                             "sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset ultrafast -g 10 "
                             "-pix_fmt yuv420p -c:a aac -b:a 48k '" + minute + "'";
    if (std::system(make.c_str()) != 0) return {};
    {
        std::ofstream out(list);
        for (int i = 0; i < minutes; ++i) out << "file '" << minute << "'\n";
    }
    const std::string join = "ffmpeg -v error -y -f concat -safe 0 -i '" + list + "' -c copy '" + path + "'";
    return std::system(join.c_str()) == 0 ? path : std::string();
}

// `frames` pictures at 30 a second, 640x360, a keyframe every `gop`, no B-frames, and with
// `withSound` a 440 Hz tone as long. Picture n shows n in binary as eight vertical stripes,
// bit 0 leftmost: white for 1, black for 0.
inline std::string makeNumberedMovie(const std::string& name, int frames, int gop, bool withSound = false) {
    const std::string path = tempFile("player", name);
    const std::string sound = withSound ? " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a aac -t " +
                                              std::to_string(frames / 30.0)
                                        : std::string();
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i 'color=c=black:s=640x360:r=30,format=yuv420p,"
        "geq=lum=16+219*mod(floor(N/pow(2\\,floor(X*8/W)))\\,2):cb=128:cr=128'" + sound + " -frames:v " +
        std::to_string(frames) + " -c:v libx264 -preset ultrafast -bf 0 -g " + std::to_string(gop) +
        " -pix_fmt yuv420p '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// The number a numbered picture shows (its stripes read at mid-height of `rows`), or -1 when a
// stripe is neither clearly white nor clearly black.
inline int pictureNumber(const media::RgbaImage& image, int top = 0, int rows = -1) {
    if (rows < 0) rows = image.height;
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t* px = image.at(image.width * (2 * bit + 1) / 16, top + rows / 2);
        if (px[1] > 192) n |= 1 << bit;
        else if (px[1] > 64) return -1;
    }
    return n;
}

}  // namespace pelorin::test
