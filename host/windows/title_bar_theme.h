#pragma once
// The title bar follows the system's app mode: dark when "AppsUseLightTheme"
// is 0. The content is always dark; only the frame follows the system. Free
// of Qt (the window is its handle as an integer) so that it is tested under
// wine. Owner thread: the thread that owns the window (UI).

#include <cstdint>
#include <optional>
#include <string>

namespace tovalin::win32 {

// Where the system keeps the app mode, under HKEY_CURRENT_USER.
inline constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Whether the title bar should be dark, from the DWORD "AppsUseLightTheme"
// under `key` of HKEY_CURRENT_USER; none when it cannot be read (missing, or
// not a DWORD), in which case the title bar is left as it is.
std::optional<bool> darkTitleBarWanted(const std::wstring& key = kPersonalizeKey);

// Sets the window's immersive-dark-mode attribute (DWM attribute 20) from
// darkTitleBarWanted(). Gives what it set, or none when the value could not
// be read or the window refused the attribute.
std::optional<bool> applyTitleBarTheme(std::intptr_t window, const std::wstring& key = kPersonalizeKey);

}  // namespace tovalin::win32
