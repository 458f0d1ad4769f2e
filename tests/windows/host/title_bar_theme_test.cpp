/*
 * Checks how a registry number picks a dark or light title bar, first as a plain read and then
 * applied to a real window. The fixture writes the value under a scratch key whose path goes to
 * each call, and deletes it after each test, so no test sees another's value.
 */
#include "title_bar_theme.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tovalin::win32 {
namespace {

// A scratch key of our own under HKEY_CURRENT_USER, removed afterwards, so
// that the real app-mode value is never touched.
class ThemeKey : public ::testing::Test {
protected:
    const std::wstring key = L"Software\\TovalinPlayerTests\\Personalize";

    // Deletes the parent, so Personalize goes with it. The result is ignored because a skipped
    // test may have written nothing.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TovalinPlayerTests"); }

    void setDword(DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", REG_DWORD, &value,
                                  sizeof(value)),
                  ERROR_SUCCESS);
    }
    // The size counts bytes with the terminator: "0" takes (1 + 1) * 2 = 4, as many as a DWORD, so
    // only the type tells the two apart.
    void setText(const wchar_t* text) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", REG_SZ, text,
                                  static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
};

TEST_F(ThemeKey, DarkOnlyWhenAppsUseLightThemeIsZero) {
    struct Case {
        const char* trap;
        DWORD value;
        bool dark;
    } const cases[] = {{"dark app mode", 0, true}, {"light app mode", 1, false}, {"any other number", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        setDword(c.value);
        EXPECT_EQ(darkTitleBarWanted(key), c.dark);
    }
}

TEST_F(ThemeKey, AnUnreadableValueLeavesTheTitleBarAlone) {
    // Has to run before setText, which creates the key.
    EXPECT_EQ(darkTitleBarWanted(key), std::nullopt) << "no key";
    setText(L"0");
    EXPECT_EQ(darkTitleBarWanted(key), std::nullopt) << "text, not a DWORD";
    EXPECT_EQ(applyTitleBarTheme(0, key), std::nullopt);
}

TEST_F(ThemeKey, SetsTheWindowsAttributeFromTheValue) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (!window) GTEST_SKIP() << "no window station here";
    const auto handle = reinterpret_cast<std::intptr_t>(window);
    setDword(0);
    // An empty optional equals neither true nor false, so both checks also prove that the value
    // was read.
    EXPECT_EQ(applyTitleBarTheme(handle, key), true);
    setDword(1);
    EXPECT_EQ(applyTitleBarTheme(handle, key), false);
    DestroyWindow(window);
}

}  // namespace
}  // namespace tovalin::win32
