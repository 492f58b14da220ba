/*
 * Adds up chosen audio tracks of a movie block by block and, on top of that, finds the peak of a
 * whole file's mix. open() makes one reader per track, seek() moves them together, and mix() sums
 * their samples into one buffer until no reader has anything left.
 */
#include "Frameworks/Media/AudioTrackMixer.h"

#include <cmath>

namespace pelorin::media {

Status AudioTrackMixer::open(const std::string& path, const std::vector<int>& tracks) {
    for (int t : tracks) {
        auto r = PcmReader::open(path, t);
        if (!r) return r.error();
        readers_.push_back(std::move(r).value());
    }
    return okStatus();
}

Status AudioTrackMixer::seek(double seconds) {
    for (auto& reader : readers_)
        if (auto ok = reader->seek(seconds); !ok) return ok;
    ended_ = false;
    return okStatus();
}

Status AudioTrackMixer::mix(std::vector<float>& out, int frames) {
    out.assign(size_t(frames) * 2, 0.f);
    block_.resize(size_t(frames) * 2);
    bool any = false;
    for (auto& reader : readers_) {
        int filled = 0;
        // A reader may give fewer frames than asked, so it is asked again until the block is full
        // or it returns 0; the remainder keeps the zeros from assign().
        while (filled < frames) {
            auto got = reader->read(block_.data() + size_t(filled) * 2, frames - filled);
            if (!got) return got.error();
            if (*got == 0) break;
            filled += *got;
        }
        if (filled > 0) any = true;
        for (size_t i = 0; i < size_t(filled) * 2; ++i) out[i] += block_[i];
    }
    // Set only by a block that got no frame at all, so a partly filled last block still counts as
    // audio.
    if (!any) ended_ = true;
    return okStatus();
}

Result<std::optional<double>> measureMixPeak(const std::string& path, const std::atomic<bool>* cancel,
                                             std::optional<Error>* partial) {
    const int count = audioTrackCount(path);
    if (count == 0) return std::optional<double>();
    std::vector<int> tracks;
    for (int i = 0; i < count; ++i) tracks.push_back(i);
    AudioTrackMixer mixer;
    if (auto ok = mixer.open(path, tracks); !ok) return ok.error();
    double peak = 0;
    std::vector<float> block;
    while (!(cancel && cancel->load())) {
        if (auto ok = mixer.mix(block, 8192); !ok) {
            if (!partial) return ok.error();
            *partial = ok.error();
            break;
        }
        if (mixer.ended()) break;
        // The sum is not clipped, so overlapping loud tracks can give a peak above 1.
        for (float s : block) peak = std::max(peak, double(std::fabs(s)));
    }
    return std::optional<double>(peak);
}

}  // namespace pelorin::media
