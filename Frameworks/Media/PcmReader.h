#pragma once
// Decodes one audio track of a movie to interleaved 32-bit float PCM at a fixed rate and
// channel count (resampled and remixed as needed). A track that starts after the movie's time
// line begins is preceded by silence, so sample 0 is time 0.
//
// Threads and ownership: one reader is used by one thread at a time.
#include "Frameworks/Foundation/Result.h"

#include <memory>
#include <string>

namespace pelorin::media {

enum class PcmReadError { notFound = 1, noAudioTrack, unreadable, decoder, corrupt };

class PcmReader {
public:
    static constexpr int kSampleRate = 48000;

    // `audioTrack` counts the file's audio tracks from 0. Errors: domain "PcmReader".
    static Result<std::unique_ptr<PcmReader>> open(const std::string& path, int audioTrack,
                                                   int sampleRate = kSampleRate, int channels = 2);
    ~PcmReader();

    int sampleRate() const;
    int channels() const;

    // Fills up to `maxFrames` frames (frames x channels floats); returns how many were written,
    // 0 at the end of the track.
    Result<int> read(float* out, int maxFrames);
    // Moves so that read() goes on with the sample at `seconds` of the time line (silence
    // before a late track start; nothing past the end). Decodes from a little before the
    // target, so the decoder has settled by the first sample handed out.
    Status seek(double seconds);

private:
    struct Impl;
    explicit PcmReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The number of audio tracks in a file (0 when it cannot be read).
int audioTrackCount(const std::string& path);

}  // namespace pelorin::media
