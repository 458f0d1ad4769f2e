// Free of Qt: also built for Windows and run under wine (tests/windows).
#include "src/meta/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovalin {
namespace {

std::tm fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

void setZone(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
#else
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

// The process's zone for one scope. Zones are given in the POSIX form that
// Windows' C runtime reads too ("XXX-3" is three hours east of UTC).
class LocalZone {
public:
    explicit LocalZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) _old = old;
        setZone(tz);
    }
    ~LocalZone() { setZone(_old ? _old->c_str() : nullptr); }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> _old;
};

TEST(UtcFromFields, CountsTheGregorianCalendarAndCarriesLikeTimegm) {
    struct Case {
        const char* trap;
        std::tm tm;
        std::int64_t utc;
    } const cases[] = {
        {"the millennium", fields(2000, 1, 1), 946684800},
        {"2000 is a leap year", fields(2000, 2, 29, 12), 951825600},
        {"1900 is not: February 29 is March 1", fields(1900, 2, 29), -2203891200},
        {"2100 is not either", fields(2100, 2, 29), 4107542400},
        {"month 13 is next January", fields(1999, 13, 1), 946684800},
        {"month 0 is last December", fields(2000, 0, 1), 944006400},
        {"day 0 is the last of the month before", fields(2000, 3, 0), 951782400},
        {"hour 24 is the next day", fields(1999, 12, 31, 24), 946684800},
        {"second 70 carries into the next minute", fields(1999, 12, 31, 23, 59, 70), 946684810},
        {"a 400-year era boundary before 1970", fields(1600, 1, 1), -11676096000},
        {"past 32-bit time", fields(2038, 1, 19, 3, 14, 8), 2147483648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(utcFromFields(c.tm), c.utc);
    }
}

TEST(LocalToUtc, TakesTheZoneOfTheProcess) {
    {
        LocalZone utc("UTC0");
        EXPECT_EQ(localOffsetAt(946684800), 0);
        EXPECT_EQ(localToUtc(fields(2000, 1, 1)), 946684800);
    }
    LocalZone east("XXX-3");
    EXPECT_EQ(localOffsetAt(946684800), 3 * 3600);
    EXPECT_EQ(localToUtc(fields(2000, 1, 1, 3)), 946684800);
    // Before 1970 as well (Windows' C runtime refuses negative instants).
    EXPECT_EQ(localOffsetAt(-299883600), 3 * 3600);
    EXPECT_EQ(localToUtc(fields(1960, 7, 1, 6)), -299883600);
}

// Wine's C runtime reads only the standard offset from TZ; Windows' own
// applies its daylight-saving rules to a zone given with a summer name.
bool underWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

TEST(LocalToUtc, FollowsDaylightSavingEitherSideOfTheChange) {
    if (underWine()) GTEST_SKIP() << "wine's C runtime has no daylight saving for a TZ zone";
    LocalZone newYork("EST5EDT");
    struct Case {
        const char* trap;
        std::tm local;
        std::int64_t utc;
    } const cases[] = {
        {"the last second of winter time", fields(2021, 3, 14, 1, 59, 59), 1615705199},
        {"the first second of summer time", fields(2021, 3, 14, 3), 1615705200},
        {"summer, UTC-4", fields(2021, 7, 1, 8), 1625140800},
        {"winter again, UTC-5", fields(2021, 11, 7, 12), 1636304400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(localToUtc(c.local), c.utc);
    }
}

}  // namespace
}  // namespace tovalin
