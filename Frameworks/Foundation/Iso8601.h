#pragma once
// ISO-8601 internet date-times in UTC, as the platform's ISO-8601 formatter writes them:
//   format():                "2026-12-14T13:45:07Z"      (seconds, truncated)
//   formatWithMilliseconds(): "2026-12-14T13:45:07.123Z"  (milliseconds, truncated)
// parse() accepts both, any number of fraction digits, a lower-case 't'/'z' and a numeric
// offset ("+02:00", "-0130") which it converts to UTC. Nothing else (no date-only forms).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::foundation {

struct Iso8601 {
    using TimePoint = std::chrono::system_clock::time_point;

    static std::string format(TimePoint t);
    static std::string formatWithMilliseconds(TimePoint t);
    static std::optional<TimePoint> parse(std::string_view text);

    // Helpers shared with the file-name formatters: the UTC civil date of a time point.
    struct Civil {
        int year, month, day, hour, minute, second, millisecond;
    };
    static Civil utc(TimePoint t);
};

}  // namespace pelorin::foundation
