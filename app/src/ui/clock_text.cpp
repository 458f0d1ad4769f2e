/*
 * Formats play times as clock digits: both overloads reduce their input to whole, non-negative
 * seconds and share one helper for the layout.
 */
#include "src/ui/clock_text.h"

#include <cmath>

namespace tovalin {
namespace {

QString ofWholeSeconds(qint64 total) {
    // 3725 splits into 1, 2 and 5 and reads "1:02:05"; 65 reads "1:05".
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(ss);
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

}  // namespace

QString clockText(std::chrono::milliseconds time) {
    return ofWholeSeconds(time.count() > 0 ? time.count() / 1000 : 0);
}

QString clockText(double seconds) {
    // Finiteness comes first because converting NaN or infinity to an integer is undefined.
    return ofWholeSeconds(std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0);
}

}  // namespace tovalin
