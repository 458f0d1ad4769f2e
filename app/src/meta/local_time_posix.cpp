#include "src/meta/local_time.h"

namespace tovalin {

long localOffsetAt(std::int64_t t) {
    // localtime_r keeps the zone it loaded (no stat() per call, unlike mktime).
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm local{};
    return localtime_r(&at, &local) ? local.tm_gmtoff : 0;
}

}  // namespace tovalin
