#pragma once
// Sizes and relative times as text in a locale's own words and digits, for records a person
// reads (the start-up workspace scan). English keeps the file browser's forms ("Zero KB",
// "512 bytes", "3.4 MB"); other languages get the locale's short unit names and numerals.
// Stateless; any thread.
#include <chrono>
#include <cstdint>
#include <string>

namespace pelorin::foundation {

// The user's locale as an identifier such as "ro_RO" (from LC_ALL, LC_MESSAGES, LANG); "en_US"
// for the C locale.
std::string userLocaleName();

// Decimal units (1 KB = 1000 bytes); one decimal for MB, two from GB on.
std::string fileSizeText(uint64_t bytes, const std::string& locale = userLocaleName());
// "3 days ago", "in 2 hours", "now" and their like: the largest whole unit from years down to
// seconds, for `date` relative to `now`.
std::string relativeTimeText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& locale = userLocaleName());

}  // namespace pelorin::foundation
