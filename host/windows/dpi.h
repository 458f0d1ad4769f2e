#pragma once
// DPI awareness and the arithmetic of logical to physical pixels. The newer
// calls are looked up at run time, so the program still starts on systems
// that lack them. Free of Qt (windows as integer handles) so that it is
// tested under wine. Owner thread: UI (the process-wide calls before any
// window exists).

#include <cstdint>

namespace tovalin::win32 {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The logical rectangle in physical pixels at `dpi` (96 is 100 %): each
// product cut to an integer, so 150 % puts (10, 10) 1280 x 720 at (15, 15)
// 1920 x 1080.
Rect toPhysical(Rect logical, unsigned dpi);

// How the process was made DPI-aware.
enum class DpiAwareness { perMonitorV2, perMonitor, system, unaware };

// Per-monitor v2 through SetProcessDpiAwarenessContext where user32 has it,
// else per-monitor through shcore's SetProcessDpiAwareness, else system-wide
// through SetProcessDPIAware. Gives the awareness the process has afterwards
// (an awareness the manifest already set counts).
DpiAwareness makeDpiAware();

// The DPI of the monitor nearest to the point (physical pixels); 96 when the
// system cannot tell (GetDpiForMonitor missing).
unsigned dpiNearest(int x, int y);

// Lets the system scale the window's frame with its monitor (for per-monitor
// v1 awareness; v2 does it anyway). False when user32 lacks
// EnableNonClientDpiScaling or the call failed.
bool enableNonClientDpiScaling(std::intptr_t window);

// WM_DPICHANGED: moves and resizes the window to the rectangle the system
// suggests (the message's lParam), without activating it or changing its
// Z order.
bool moveToSuggestedRect(std::intptr_t window, std::intptr_t suggestedRect);

}  // namespace tovalin::win32
