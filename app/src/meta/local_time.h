#pragma once
// Local wall-clock time to UTC without the C library's mktime/timegm: glibc's
// mktime re-checks the zone file with a stat() on every call (a third of the
// cost of a date), and Windows has neither timegm nor tm_gmtoff. Free of Qt,
// so that it is also tested where Qt is not built (the Windows run under
// wine).
//
// Owner thread: any (no state; the zone is the C library's).

#include <cstdint>
#include <ctime>

namespace tovalin {

// Seconds since 1970-01-01 UTC of the calendar fields read as UTC, with
// out-of-range fields carried over the way timegm does (month 13, February
// 30, hour 24, second 60, negative values). tm_isdst, tm_wday and tm_yday
// are ignored.
std::int64_t utcFromFields(const std::tm& fields);

// The local zone's offset from UTC in seconds at instant `t` (east is
// positive); 0 when the system cannot tell. One file per system.
long localOffsetAt(std::int64_t t);

// The instant of local wall-clock fields (carried over like utcFromFields).
// Either side of a daylight-saving change the offset is the one in force
// then; inside the hour a change skips or repeats, the answer is one of the
// readings, never an error.
std::int64_t localToUtc(const std::tm& fields);

}  // namespace tovalin
