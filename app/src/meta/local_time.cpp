#include "src/meta/local_time.h"

namespace tovalin {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to year-month-01 of the proleptic Gregorian calendar
// (month 0..11), after Howard Hinnant's days_from_civil.
std::int64_t daysFromCivil(std::int64_t year, int month) {
    const std::int64_t y = month < 2 ? year - 1 : year;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;                   // [0, 399]
    const std::int64_t mp = (month + 10) % 12;                 // March = 0
    const std::int64_t doy = (153 * mp + 2) / 5;               // day of year of the 1st
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // [0, 146096]
    return era * 146097 + doe - 719468;
}

}  // namespace

std::int64_t utcFromFields(const std::tm& f) {
    // Months carry into years; everything below a month carries through the
    // plain sum of seconds.
    const std::int64_t months = std::int64_t(f.tm_year) + 1900;
    const std::int64_t year = months + floorDiv(f.tm_mon, 12);
    const int month = static_cast<int>(f.tm_mon - floorDiv(f.tm_mon, 12) * 12);
    const std::int64_t days = daysFromCivil(year, month) + (std::int64_t(f.tm_mday) - 1);
    return days * 86400 + std::int64_t(f.tm_hour) * 3600 + std::int64_t(f.tm_min) * 60 + f.tm_sec;
}

std::int64_t localToUtc(const std::tm& fields) {
    // The local offset is asked twice, the second time at the corrected
    // guess, for dates near a daylight-saving change.
    const std::int64_t asUtc = utcFromFields(fields);
    const std::int64_t guess = asUtc - localOffsetAt(asUtc);
    return asUtc - localOffsetAt(guess);
}

}  // namespace tovalin
