/*
 * Opens a file, copies what its streams declare into plain values and lets the input's owner close
 * it on return. A file that opens but has no usable video track still succeeds with an empty list,
 * so callers must check for that themselves.
 */
#include "Frameworks/Media/MediaAsset.h"

#include "Frameworks/Media/FfmpegSupport.h"

#include <algorithm>
#include <filesystem>

namespace pelorin::media {

namespace {

Error assetError(MediaAssetError kind, std::string what) { return Error{"MediaAsset", int(kind), std::move(what)}; }

double streamDuration(const AVStream* s) {
    // An unset duration is a negative marker in libavformat, so it ends up as 0 here. 3000 ticks
    // of 1/600 second give 5.
    return s->duration > 0 ? double(s->duration) * av_q2d(s->time_base) : 0.0;
}

}  // namespace

Result<MediaAssetInfo> probeMediaAsset(const std::string& path) {
    std::error_code ec;
    // The `error_code` overload keeps this from throwing; a folder or a path that cannot be
    // examined also ends as notFound.
    if (!std::filesystem::is_regular_file(path, ec))
        return assetError(MediaAssetError::notFound, "The file \"" + path + "\" does not exist.");
    ff::InputPtr input;
    if (int rc = ff::openInput(path, input); rc < 0)
        return assetError(MediaAssetError::unreadable, "The file \"" + path + "\" cannot be read: " + ff::errorText(rc));

    MediaAssetInfo info;
    info.path = path;
    info.containerName = input->iformat ? input->iformat->name : "";
    info.duration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0.0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        const AVCodecParameters* par = s->codecpar;
        // Cover art is stored as a video stream too, and would otherwise be listed as a track.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (par->width <= 0 || par->height <= 0) continue;
            MediaVideoTrack t;
            // This is the container's own index. Audio and skipped streams count in it, so it can
            // differ from the position in `videoTracks`.
            t.streamIndex = int(i);
            t.naturalWidth = par->width;
            t.naturalHeight = par->height;
            t.rotation = ff::streamRotation(s);
            t.frameRate = ff::nominalFrameRate(s);
            t.duration = streamDuration(s);
            t.estimatedDataRate = double(par->bit_rate);
            t.codecName = avcodec_get_name(par->codec_id);
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
            if (par->codec_tag) t.codecTag = av_fourcc_make_string(tag, par->codec_tag);
            info.videoTracks.push_back(t);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            MediaAudioTrack t;
            t.streamIndex = int(i);
            t.sampleRate = par->sample_rate;
            t.channels = par->ch_layout.nb_channels;
            t.duration = streamDuration(s);
            t.codecName = avcodec_get_name(par->codec_id);
            info.audioTracks.push_back(t);
        }
    }
    for (const auto& t : info.videoTracks) info.duration = std::max(info.duration, t.duration);
    return info;
}

}  // namespace pelorin::media
