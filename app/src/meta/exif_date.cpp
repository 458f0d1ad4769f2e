/*
 * Turns EXIF date text into UTC milliseconds: the layout is checked by position first, then the
 * fields are converted and handed to the local time conversion.
 */
#include "src/meta/date_taken.h"
#include "src/meta/local_time.h"

#include <ctime>

namespace tovalin {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of text[at, at + n), or -1 unless all n are digits.
int digits(std::string_view text, std::size_t at, std::size_t n) {
    int v = 0;
    // No bounds check here: the caller has already made sure of 19 characters. With n at most 4, v
    // cannot overflow.
    for (std::size_t i = at; i < at + n; ++i) {
        if (!isDigit(text[i])) return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

std::optional<qint64> parseExifDate(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    // "YYYY:MM:DD HH:MM:SS": 19 characters; whatever follows is ignored.
    if (text.size() < 19) return std::nullopt;
    auto sep = [&](std::size_t i) { return text[i] == ':' || text[i] == '-'; };
    if (!sep(4) || !sep(7) || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // A -1 from digits() has to be caught before the fields reach tm, where a negative hour would
    // just carry into the day before.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    if (year < 1900 || month == 0 || day == 0) return std::nullopt;

    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2024:03:05 is stored as 124, 2, 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return qint64(localToUtc(tm)) * 1000;
}

std::optional<qint64> parseExifDate(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    // The view borrows these bytes, so the array has to live until the parse returns.
    const QByteArray latin1 = text->toLatin1();
    return parseExifDate(std::string_view(latin1.constData(), static_cast<std::size_t>(latin1.size())));
}

}  // namespace tovalin
