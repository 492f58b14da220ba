/*
 * Splits milliseconds into clock parts by whole division, dropping fractions of a second: 3725000
 * gives "1:02:05" as a timeline time.
 */
#include "App/app/home/timeline/timeline_time_format.h"

namespace pelorin::app {

QString formatTimelineTime(int64_t ms) {
    const int64_t totalSeconds = ms / 1000;
    const int64_t totalMinutes = ms / 60000;
    const int64_t h = ms / 3600000;
    const int64_t m = totalMinutes - 60 * h;
    const int64_t s = totalSeconds - 60 * totalMinutes;
    auto two = [](int64_t v) { return QString::number(v).rightJustified(2, '0'); };
    if (h < 1) return two(m) + ":" + two(s);
    return QString::number(h) + ":" + two(m) + ":" + two(s);
}

// Minutes keep counting past the hour, so 3725000 gives "62:05".
QString formatRulerLabel(int64_t ms) {
    return QString::number(ms / 60000) + ":" + QString::number((ms / 1000) % 60).rightJustified(2, '0');
}

}  // namespace pelorin::app
