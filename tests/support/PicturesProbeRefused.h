#pragma once
// Stands in for a movie the pictures probe cannot open (no descriptor left, no permission):
// every open the probe makes fails with `err` while the object lives. The files stay real.
#include "Frameworks/Media/MoviePictures.h"

#include <cerrno>

namespace pelorin::test {

template <int err>
struct PicturesProbeRefused {
    PicturesProbeRefused() {
        media::setMoviePicturesOpenCallForTesting([](const char*, int) {
            errno = err;
            return -1;
        });
    }
    ~PicturesProbeRefused() { media::setMoviePicturesOpenCallForTesting(nullptr); }
    PicturesProbeRefused(const PicturesProbeRefused&) = delete;
    PicturesProbeRefused& operator=(const PicturesProbeRefused&) = delete;
};

}  // namespace pelorin::test
