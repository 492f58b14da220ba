/*
 * Turns byte counts and time differences into text for a reader. fileSizeText scales the count
 * with sizeUnit, then prints English itself and leaves other locales to ICU. relativeTimeText
 * picks one unit and uses ICU for every locale, English too. Neither reports an ICU failure to the
 * caller: each falls back to a plain form.
 */
#include "Frameworks/Foundation/LocaleText.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pelorin::foundation {
namespace {

// A prefix test, so "en_US" and "en_GB" both count; so do an empty name and the C locale.
bool isEnglish(const std::string& locale) { return locale.empty() || locale.rfind("en", 0) == 0 || locale == "C"; }

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

struct SizeUnit {
    double value;
    // Indexes both unit tables in fileSizeText, so their order must match this one.
    int unit;  // 0 bytes, 1 KB, 2 MB, 3 GB, 4 TB, 5 PB
    int decimals;
};

SizeUnit sizeUnit(uint64_t bytes) {
    if (bytes < 1000) return {double(bytes), 0, 0};
    double v = double(bytes) / 1000.0;
    // The loop moves up at 999.5, not 1000, because that is where rounding would show "1000". So
    // 999,500 bytes becomes 0.9995 and prints as "1.0 MB". PB is the last unit and may exceed
    // 1000.
    int u = 1;
    while (v >= 999.5 && u < 5) v /= 1000.0, ++u;
    return {v, u, u == 1 ? 0 : (u == 2 ? 1 : 2)};
}

}  // namespace

std::string userLocaleName() {
    const std::string name = QLocale::system().name().toStdString();
    return name == "C" || name.empty() ? std::string("en_US") : name;
}

std::string fileSizeText(uint64_t bytes, const std::string& locale) {
    const SizeUnit s = sizeUnit(bytes);
    if (isEnglish(locale)) {
        if (bytes == 0) return "Zero KB";
        if (bytes == 1) return "1 byte";
        if (s.unit == 0) return std::to_string(bytes) + " bytes";
        const char* units[] = {"", "KB", "MB", "GB", "TB", "PB"};
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*f %s", s.decimals, s.value, units[s.unit]);
        return buf;
    }
    const icu::MeasureUnit units[] = {icu::MeasureUnit::getByte(),     icu::MeasureUnit::getKilobyte(),
                                      icu::MeasureUnit::getMegabyte(), icu::MeasureUnit::getGigabyte(),
                                      icu::MeasureUnit::getTerabyte(), icu::MeasureUnit::getPetabyte()};
    UErrorCode status = U_ZERO_ERROR;
    // Zero is shown in kilobytes here too, in line with the English "Zero KB".
    const SizeUnit shown = bytes == 0 ? SizeUnit{0, 1, 0} : s;
    auto text = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                    .unit(units[shown.unit])
                    .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                    .precision(icu::number::Precision::fixedFraction(shown.decimals))
                    .formatDouble(shown.value, status)
                    .toString(status);
    // ICU takes a failed status through the calls and it is tested once here. The retry with "en"
    // returns from the branch above, so it cannot recurse again.
    if (U_FAILURE(status)) return fileSizeText(bytes, "en");
    return utf8(text);
}

std::string relativeTimeText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& locale) {
    using namespace std::chrono;
    // Positive when `date` is in the past. Fractions of a second are cut off, so a gap below one
    // second counts as now.
    const long long diff = duration_cast<seconds>(now - date).count();
    const long long mag = std::llabs(diff);
    struct Unit {
        long long seconds;
        UDateRelativeUnit unit;
    };
    // Largest first, as the loop takes the first unit that fits. Months are 30 days and years 365,
    // so 360 days comes out as 12 months.
    constexpr Unit units[] = {{31536000, UDAT_RELATIVE_YEARS}, {2592000, UDAT_RELATIVE_MONTHS},
                              {604800, UDAT_RELATIVE_WEEKS},   {86400, UDAT_RELATIVE_DAYS},
                              {3600, UDAT_RELATIVE_HOURS},     {60, UDAT_RELATIVE_MINUTES},
                              {1, UDAT_RELATIVE_SECONDS}};
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(locale.c_str()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString out;
    if (U_SUCCESS(status)) {
        if (mag == 0) {
            formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, out, status);
        } else {
            for (const auto& u : units) {
                if (mag < u.seconds) continue;
                // Whole-number division comes before the conversion to double: 100 seconds is 1
                // minute, not 1.67.
                formatter.format(double(mag / u.seconds), diff > 0 ? UDAT_DIRECTION_LAST : UDAT_DIRECTION_NEXT, u.unit, out,
                                 status);
                break;
            }
        }
    }
    // The fallback keeps the sign of `diff`: five seconds ago is "5 s", five seconds ahead "-5 s".
    if (U_FAILURE(status) || out.isEmpty()) return mag == 0 ? "now" : std::to_string(diff) + " s";
    return utf8(out);
}

}  // namespace pelorin::foundation
