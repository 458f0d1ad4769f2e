/*
 * Checks the parser that turns an EXIF date text into milliseconds since 1970. One test runs a
 * table of texts under UTC, to settle which forms are accepted, which carry over and which are
 * refused; the other changes the zone, to show that a text means local time. Each sets its zone
 * before the first parse, since the expected numbers depend on it.
 */
#include "src/meta/date_taken.h"

#include "local_zone.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

constexpr qint64 kMs2000 = 946684800000;  // 2000-01-01T00:00:00Z
constexpr qint64 kDay = 86400000;

struct DateCase {
    const char* trap;
    const char* text;
    // An empty value means that the text must be refused, which differs from 0, the valid time
    // 1970-01-01 00:00:00.
    std::optional<qint64> ms;  // in UTC
};

TEST(ParseExifDate, ReadsTheFormsCamerasWriteAndRefusesTheRest) {
    test::LocalZone utc("UTC");
    // Values that are too high carry over, while a month or day of 0 is refused: 23:59:70 on the
    // last day of 1999 is ten seconds into 2000. A fraction or zone offset after the seconds is
    // ignored; if +02:00 were applied, that case would come out two hours earlier.
    const DateCase cases[] = {
        {"plain EXIF", "2000:01:01 00:00:00", kMs2000},
        {"ISO form", "2000-01-01T00:00:00", kMs2000},
        {"mixed separators", "2000-01:01 00:00:00", kMs2000},
        {"surrounding blanks and a NUL-free tail", "  2000:01:01 00:00:01.123+02:00 \n", kMs2000 + 1000},
        {"February 30 carries into March", " 2021:02:30 10:00:00 ", 1614679200000},
        {"month 13 is next January", "1999:13:01 00:00:00", kMs2000},
        {"hour 24 is the next day", "1999:12:31 24:00:00", kMs2000},
        {"second 60 and 70 carry", "1999:12:31 23:59:60", kMs2000},
        {"seconds of 70 from a broken camera", "1999:12:31 23:59:70", kMs2000 + 10000},
        {"1900 is the first year", "1900:01:01 00:00:00", -2208988800000},
        {"before 1970 is negative", "1969:12:31 23:59:59", -1000},
        {"year before 1900", "1899:12:31 23:59:59", std::nullopt},
        {"all zeros", "0000:00:00 00:00:00", std::nullopt},
        {"month 0", "2021:00:10 10:00:00", std::nullopt},
        {"day 0", "2021:01:00 10:00:00", std::nullopt},
        {"blanks only", "                   ", std::nullopt},
        {"colons and blanks only", "    :  :     :  :  ", std::nullopt},
        {"empty", "", std::nullopt},
        {"too short", "2000:01:01 00:00", std::nullopt},
        {"slash separators", "2000/01/01 00:00:00", std::nullopt},
        {"missing time separator", "2000:01:01_00:00:00", std::nullopt},
        {"one-digit month", "2000:1:01 00:00:00 ", std::nullopt},
        {"letters in the year", "20x0:01:01 00:00:00", std::nullopt},
        {"date only", "2000:01:01", std::nullopt},
    };
    for (const DateCase& c : cases) {
        // The explicit string_view picks the overload; the one taking an optional QString is
        // checked after the loop.
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(parseExifDate(std::string_view(c.text)), c.ms);
    }
    EXPECT_EQ(parseExifDate(std::optional<QString>()), std::nullopt);
    EXPECT_EQ(parseExifDate(std::optional<QString>(QStringLiteral("2000:01:02 00:00:00"))), kMs2000 + kDay);
}

TEST(ParseExifDate, IsLocalTimeOfThisMachine) {
    test::LocalZone berlin("Europe/Berlin");
    EXPECT_EQ(parseExifDate(std::string_view("2000:01:01 01:00:00")), kMs2000) << "winter, UTC+1";
    // 2000 is a leap year, so July 1 is 31+29+31+30+31+30 = 182 days after January 1.
    EXPECT_EQ(parseExifDate(std::string_view("2000:07:01 02:00:00")), kMs2000 + 182 * kDay) << "summer, UTC+2";
    // Either side of the spring change (01:00 UTC on 2021-03-28).
    const qint64 change = 1616893200000;
    // The two local texts look an hour and a second apart but are one second apart in time:
    // 01:59:59 is still UTC+1 and 03:00:00 already UTC+2.
    EXPECT_EQ(parseExifDate(std::string_view("2021:03:28 01:59:59")), change - 1000);
    EXPECT_EQ(parseExifDate(std::string_view("2021:03:28 03:00:00")), change);
    // The zone changes within one process, so the parser may not hold on to the first one: read as
    // Berlin time, the text below would come out six hours too early.
    test::LocalZone newYork("America/New_York");
    EXPECT_EQ(parseExifDate(std::string_view("1999:12:31 19:00:00")), kMs2000) << "UTC-5";
}

}  // namespace
}  // namespace tovalin
