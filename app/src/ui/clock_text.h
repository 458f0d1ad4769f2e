#pragma once

#include <QString>
#include <chrono>

namespace tovalin {

// A play time as the seek bars show it: "m:ss" below one hour (minutes not
// padded), "h:mm:ss" from one hour on, of whole seconds rounded down.
// Negative times show as "0:00". Pure; any thread.
QString clockText(std::chrono::milliseconds time);

// The same of seconds as a player reports them; NaN and infinities, which a
// stream without a known length reports, show as "0:00".
QString clockText(double seconds);

}  // namespace tovalin
