#pragma once
// The time texts of the timeline: the time pill's "mm:ss" (or "h:mm:ss" from one hour on) and
// the ruler's "m:ss" labels (whole minutes, never split into hours).
#include <QString>

#include <cstdint>

namespace pelorin::app {

QString formatTimelineTime(int64_t ms);
QString formatRulerLabel(int64_t ms);

}  // namespace pelorin::app
