#pragma once
// The sum of several audio tracks of one movie, as interleaved stereo float at 48 kHz, read
// block by block. Tracks that end early contribute silence.
// Threads and ownership: one mixer is used by one thread at a time.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Media/PcmReader.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::media {

class AudioTrackMixer {
public:
    // `tracks`: audio track ordinals of the file.
    Status open(const std::string& path, const std::vector<int>& tracks);
    // The next `frames` stereo frames into `out` (resized to frames x 2).
    Status mix(std::vector<float>& out, int frames);
    // Moves every track to `seconds`; the next mix() starts there.
    Status seek(double seconds);
    // Samples mixed so far ran past the end of every track.
    bool ended() const { return ended_; }

private:
    std::vector<std::unique_ptr<PcmReader>> readers_;
    std::vector<float> block_;
    bool ended_ = false;
};

// The highest absolute sample value (linear, full scale 1) of the mix of all audio tracks of a
// file. No value when the file has no audio track. Stops early (with what was read) when
// `cancel` becomes true. Errors: the readers' (a partly read mix still gives its peak when
// `partial` is given: it then receives the error).
Result<std::optional<double>> measureMixPeak(const std::string& path, const std::atomic<bool>* cancel = nullptr,
                                             std::optional<Error>* partial = nullptr);

}  // namespace pelorin::media
