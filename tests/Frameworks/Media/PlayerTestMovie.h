#pragma once
// Small movies for the player tests, made once per run with the ffmpeg command-line tool:
// a moving test picture at 30 frames a second, with or without a 440 Hz tone.
#include "support/TempFiles.h"

#include <cstdlib>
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

}  // namespace pelorin::test
