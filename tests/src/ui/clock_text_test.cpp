/*
 * Checks the text clockText makes of a length of time, given as milliseconds or as seconds in a
 * double.
 */
#include "src/ui/clock_text.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Fractions are dropped, so 999 ms is still 0:00. Hours don't wrap at a day, and negative times
// show as zero.
TEST(ClockText, WholeSecondsWithHoursOnlyWhenNeeded) {
    struct Case {
        milliseconds in;
        const char* out;
    } cases[] = {
        {0ms, "0:00"},           {999ms, "0:00"},        {65s, "1:05"},
        {10min + 5s, "10:05"},   {59min + 59s, "59:59"}, {1h, "1:00:00"},
        {1h + 2min + 5s, "1:02:05"}, {25h, "25:00:00"},  {-5s, "0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(clockText(c.in).toStdString(), c.out);
    }
}

// 3599.9 stays 59:59 instead of rounding up to an hour. NaN and infinities need a case of their
// own, as C++ leaves their conversion to an integer undefined.
TEST(ClockText, SecondsAsAPlayerReportsThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},          {5.9, "0:05"},         {65, "1:05"},         {3599.9, "59:59"},
        {3600, "1:00:00"},    {3725, "1:02:05"},     {36000, "10:00:00"}, {-3, "0:00"},
        {std::nan(""), "0:00"}, {inf, "0:00"},      {-inf, "0:00"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(clockText(seconds).toStdString(), text);
    }
}

}  // namespace
}  // namespace tovalin
