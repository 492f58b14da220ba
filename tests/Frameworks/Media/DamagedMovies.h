#pragma once
// Movies that are not what their header says, made from a good one: with the index moved to
// the front (as a copy or an export lays it out), with a header that declares a far longer
// duration, or cut off after a share of their bytes; and the top-level boxes of a movie, to cut
// one inside a chosen box.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pelorin::test {

struct BoxSpan {
    std::string type;
    int64_t start = 0, end = 0;
};

// The top-level boxes of a QuickTime file up to the first that is cut short (32-bit sizes only).
inline std::vector<BoxSpan> topLevelBoxes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<BoxSpan> out;
    int64_t at = 0;
    unsigned char h[8];
    const auto fileSize = int64_t(std::filesystem::file_size(path));
    while (in.seekg(at) && in.read(reinterpret_cast<char*>(h), 8)) {
        const int64_t size = (int64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        if (size < 8 || at + size > fileSize) break;
        out.push_back({std::string(reinterpret_cast<char*>(h) + 4, 4), at, at + size});
        at += size;
    }
    return out;
}

// `src` rewritten by the ffmpeg tool with its index at the front; false when that failed.
inline bool remuxIndexFirst(const std::string& src, const std::string& dst) {
    const std::string cmd = "ffmpeg -v error -y -i '" + src + "' -map 0 -c copy -movflags +faststart '" + dst + "'";
    return std::system(cmd.c_str()) == 0;
}

// Sets every 32-bit duration of the movie header and the track headers to its largest value
// (49.7 days at a millisecond time scale); the pictures stay as they are. Returns the fields set.
inline int declareEndlessDuration(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Field { const char* box; size_t offset; };  // from the box type to its duration
    int set = 0;
    for (const Field f : {Field{"mvhd", 16}, Field{"mdhd", 16}, Field{"tkhd", 20}}) {
        const std::string type(f.box);
        for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), type.begin(), type.end())) != bytes.end(); ++it) {
            const size_t at = size_t(it - bytes.begin());
            if (at + 8 + f.offset > bytes.size() || bytes[at + 4] != 0) continue;  // version 0 only
            for (size_t i = 0; i < 4; ++i) bytes[at + 4 + f.offset + i] = char(0xFF);
            ++set;
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return set;
}

// The first `share` (0..1) of the bytes of `src`, written to `dst`; a negative share keeps
// what comes before the media data (the header with its index, no pictures).
inline void cutOff(const std::string& src, const std::string& dst, double share) {
    std::ifstream in(src, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (share >= 0) {
        bytes.resize(size_t(double(bytes.size()) * share));
    } else {
        const std::string mdat = "mdat";
        const auto at = std::search(bytes.begin(), bytes.end(), mdat.begin(), mdat.end());
        bytes.resize(std::min(bytes.size(), size_t(at - bytes.begin()) + 4));
    }
    std::ofstream(dst, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace pelorin::test
