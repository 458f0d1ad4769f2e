#include "src/meta/local_time.h"

namespace tovalin {

long localOffsetAt(std::int64_t t) {
    // The C runtime's localtime_s honours TZ and otherwise the system's zone,
    // which carries one set of daylight-saving rules for every year. It
    // refuses instants before 1970; those take the offset 400 years later,
    // where the Gregorian calendar (weekdays included) repeats exactly, so
    // "last Sunday of March" falls on the same date.
    constexpr std::int64_t k400Years = std::int64_t(146097) * 86400;
    while (t < 0) t += k400Years;
    const __time64_t at = t;
    std::tm local{};
    if (_localtime64_s(&local, &at) != 0) return 0;
    return static_cast<long>(utcFromFields(local) - t);
}

}  // namespace tovalin
