/*
 * Makes the process DPI aware through the newest call the system has, and handles the sizes and
 * moves that depend on a monitor's DPI. Newer functions are looked up by name at run time, so a
 * missing one leads to an older call or a default rather than a program that cannot start.
 * Awareness has to be chosen before the first window exists, because Windows fixes it for the
 * process by then.
 */
#include "dpi.h"

#include <windows.h>

#include <optional>

namespace tovalin::win32 {

namespace {

// A function of a system library, or null where that version lacks it.
template <typename Fn>
Fn systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    // Searches the system directory only. The module is never freed, so the returned pointer stays
    // valid.
    if (!module) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Declared here rather than taken from newer SDK headers: the program must
// build and start where they are missing.
using SetContextFn = BOOL(WINAPI*)(HANDLE);
using GetThreadContextFn = HANDLE(WINAPI*)();
using AreContextsEqualFn = BOOL(WINAPI*)(HANDLE, HANDLE);
using SetAwarenessFn = HRESULT(WINAPI*)(int);
using GetAwarenessFn = HRESULT(WINAPI*)(HANDLE, int*);
using DpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using NonClientScalingFn = BOOL(WINAPI*)(HWND);

// Context handles are small negative pseudo values, not pointers to anything.
const auto kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
const auto kPerMonitor = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-3));
const auto kSystemAware = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
constexpr int kProcessPerMonitorAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr int kMdtEffectiveDpi = 0;        // MDT_EFFECTIVE_DPI

std::optional<DpiAwareness> currentAwareness() {
    const auto threadContext = systemFunction<GetThreadContextFn>(L"user32.dll", "GetThreadDpiAwarenessContext");
    const auto equal = systemFunction<AreContextsEqualFn>(L"user32.dll", "AreDpiAwarenessContextsEqual");
    if (threadContext && equal) {
        // Contexts are compared through the system's function because a handle's value need not
        // match the constant. One that matches none of the three counts as unaware.
        const HANDLE now = threadContext();
        if (equal(now, kPerMonitorV2)) return DpiAwareness::perMonitorV2;
        if (equal(now, kPerMonitor)) return DpiAwareness::perMonitor;
        if (equal(now, kSystemAware)) return DpiAwareness::system;
        return DpiAwareness::unaware;
    }
    // Reached when the context functions are missing; this older query cannot tell the two
    // per-monitor modes apart and reports perMonitor.
    if (const auto get = systemFunction<GetAwarenessFn>(L"shcore.dll", "GetProcessDpiAwareness")) {
        int value = 0;
        if (SUCCEEDED(get(nullptr, &value)))
            return value == 2 ? DpiAwareness::perMonitor : value == 1 ? DpiAwareness::system : DpiAwareness::unaware;
    }
    return std::nullopt;
}

}  // namespace

Rect toPhysical(Rect logical, unsigned dpi) {
    // 96 DPI is a scale of 1. At 144 the scale is 1.5, so 10, 10, 1280, 720 becomes 15, 15, 1920,
    // 1080; fractions are cut toward zero.
    const double scale = dpi / 96.0;
    return Rect{static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
                static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}

DpiAwareness makeDpiAware() {
    if (const auto set = systemFunction<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // Fails with "access denied" when the manifest already chose: then
        // what the process has is what counts.
        set(kPerMonitorV2);
    } else if (const auto setAwareness = systemFunction<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        setAwareness(kProcessPerMonitorAware);
    } else {
        // The oldest call knows system awareness only, which is also the value assumed below when
        // nothing can be queried.
        SetProcessDPIAware();
    }
    return currentAwareness().value_or(DpiAwareness::system);
}

unsigned dpiNearest(int x, int y) {
    const auto dpiFor = systemFunction<DpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    if (!dpiFor) return 96;
    // A point outside every monitor still gets the closest one.
    HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96, dpiY = 96;
    if (!monitor || FAILED(dpiFor(monitor, kMdtEffectiveDpi, &dpiX, &dpiY)) || dpiX == 0) return 96;
    return dpiX;
}

bool enableNonClientDpiScaling(std::intptr_t window) {
    const auto enable = systemFunction<NonClientScalingFn>(L"user32.dll", "EnableNonClientDpiScaling");
    return enable && enable(reinterpret_cast<HWND>(window));
}

bool moveToSuggestedRect(std::intptr_t window, std::intptr_t suggestedRect) {
    const auto* r = reinterpret_cast<const RECT*>(suggestedRect);
    if (!r) return false;
    // The rectangle holds edges, so width and height are differences. Stacking order and focus
    // stay as they were.
    return SetWindowPos(reinterpret_cast<HWND>(window), nullptr, r->left, r->top, r->right - r->left,
                        r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tovalin::win32
