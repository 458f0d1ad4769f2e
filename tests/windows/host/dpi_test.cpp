/*
 * Checks the scaling of window rectangles from 96 DPI units to physical pixels, the DPI awareness
 * of the process, and the move to a rectangle handed over by address. The scaling test is pure
 * arithmetic, while the others change the test process or a real window.
 */
#include "dpi.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tovalin::win32 {
namespace {

TEST(ToPhysical, ScalesByDpiOver96AndCutsToWholePixels) {
    const Rect window{10, 10, 1280, 720};
    // Each field is scaled by itself: at 168 DPI, 10 * 168 / 96 = 17.5 gives 17, and at 100 DPI,
    // 1280 * 100 / 96 = 1333.3 gives 1333.
    struct Case {
        const char* trap;
        unsigned dpi;
        Rect physical;
    } const cases[] = {
        {"100 % leaves it alone", 96, {10, 10, 1280, 720}},
        {"125 %", 120, {12, 12, 1600, 900}},
        {"150 % opens at 1920 x 1080 at (15, 15)", 144, {15, 15, 1920, 1080}},
        {"175 % cuts 17.5 down", 168, {17, 17, 2240, 1260}},
        {"200 %", 192, {20, 20, 2560, 1440}},
        {"an odd DPI cuts every product down", 100, {10, 10, 1333, 750}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(toPhysical(window, c.dpi), c.physical);
    }
    // -7 * 144 / 96 = -10.5 must give -10; rounding down would give -11.
    EXPECT_EQ(toPhysical({-10, -7, 3, 5}, 144), (Rect{-15, -10, 4, 7})) << "towards zero left of the main monitor";
}

TEST(MakeDpiAware, EndsPerMonitorAndKeepsItWhenAskedAgain) {
    // Version 2 on Windows 10 1703 and later; wine tells no version apart.
    const DpiAwareness first = makeDpiAware();
    EXPECT_TRUE(first == DpiAwareness::perMonitorV2 || first == DpiAwareness::perMonitor) << int(first);
    // The second call is refused ("access denied", as after the manifest
    // chose); the awareness the process has still counts.
    EXPECT_EQ(makeDpiAware(), first);
    // 96 DPI is 100 % scaling, the lowest Windows reports.
    EXPECT_GE(dpiNearest(10, 10), 96u);
}

TEST(MoveToSuggestedRect, TakesTheRectangleFromTheMessage) {
    EXPECT_FALSE(moveToSuggestedRect(0, 0)) << "no rectangle";
    const HWND window = CreateWindowExW(0, L"STATIC", L"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (!window) GTEST_SKIP() << "no window station here";
    RECT suggested{30, 40, 30 + 640, 40 + 480};
    // Window and rectangle both travel as integers, the way a window message carries a pointer, so
    // suggested must stay alive during the call.
    EXPECT_TRUE(moveToSuggestedRect(reinterpret_cast<std::intptr_t>(window), reinterpret_cast<std::intptr_t>(&suggested)));
    RECT now{};
    GetWindowRect(window, &now);
    EXPECT_EQ(now.left, 30);
    EXPECT_EQ(now.top, 40);
    // RECT stores edges, not sizes: right is 670 here, and 670 - 30 gives the width of 640.
    EXPECT_EQ(now.right - now.left, 640);
    EXPECT_EQ(now.bottom - now.top, 480);
    DestroyWindow(window);
}

}  // namespace
}  // namespace tovalin::win32
