/*
 * Reads the app mode afresh from the registry on each call and passes it to DWM; nothing is
 * cached, so a mode change needs another call.
 */
#include "title_bar_theme.h"

#include <windows.h>
#include <dwmapi.h>

namespace tovalin::win32 {

namespace {

// Older SDKs' DWMWINDOWATTRIBUTE stops before this value (Windows 10 20H1
// and later; earlier builds took 19).
constexpr DWORD kUseImmersiveDarkMode = 20;

}  // namespace

std::optional<bool> darkTitleBarWanted(const std::wstring& key) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Any nonzero number counts as light: 0 gives true, 1 gives false.
    return value == 0;
}

std::optional<bool> applyTitleBarTheme(std::intptr_t window, const std::wstring& key) {
    const std::optional<bool> dark = darkTitleBarWanted(key);
    if (!dark) return std::nullopt;
    // DWM reads a four-byte BOOL through the pointer; a one-byte bool would have the wrong size.
    const BOOL on = *dark ? TRUE : FALSE;
    if (FAILED(DwmSetWindowAttribute(reinterpret_cast<HWND>(window), kUseImmersiveDarkMode, &on, sizeof(on))))
        return std::nullopt;
    return dark;
}

}  // namespace tovalin::win32
