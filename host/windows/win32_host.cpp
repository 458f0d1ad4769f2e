// The Windows side of the host: what the program does around Qt on Windows.
// The rules themselves live in the Qt-free helpers beside this file.
#include "../main_window.h"
#include "../platform_host.h"

#include "com_apartment.h"
#include "command_line.h"
#include "console.h"
#include "dpi.h"
#include "title_bar_theme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QWidget>

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#endif
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace tovalin {

namespace {

// Follows the system's messages for the main window: its theme when the app
// mode or the accent changes, its frame and size when it moves to a monitor
// with another scaling. Messages are handed on to Qt afterwards, which
// rescales the content itself.
class WindowMessages final : public QAbstractNativeEventFilter {
public:
    explicit WindowMessages(std::intptr_t window) : _window(window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const auto* msg = static_cast<const MSG*>(message);
        if (reinterpret_cast<std::intptr_t>(msg->hwnd) != _window) return false;
        switch (msg->message) {
        case WM_NCCREATE: win32::enableNonClientDpiScaling(_window); break;
        case WM_DWMCOLORIZATIONCOLORCHANGED: win32::applyTitleBarTheme(_window); break;
        case WM_SETTINGCHANGE:
            // Switching between light and dark app mode announces itself so.
            if (msg->lParam && std::wstring_view(reinterpret_cast<const wchar_t*>(msg->lParam)) ==
                                   L"ImmersiveColorSet")
                win32::applyTitleBarTheme(_window);
            break;
        case WM_DPICHANGED: win32::moveToSuggestedRect(_window, msg->lParam); break;
        default: break;
        }
        return false;
    }

private:
    std::intptr_t _window;
};

}  // namespace

struct PlatformHost::State {
    win32::Console console = win32::attachConsole();
    win32::ComApartment com;
    win32::DpiAwareness dpi = win32::makeDpiAware();
    std::unique_ptr<WindowMessages> messages;
};

PlatformHost::PlatformHost() : _state(std::make_unique<State>()) {
    if (!_state->com.ok()) qDebug().noquote() << "TVLN host: COM could not be initialised";
}

PlatformHost::~PlatformHost() {
    if (_state->messages && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(_state->messages.get());
}

QStringList PlatformHost::arguments(int argc, char** argv) const {
    const std::vector<std::string> args = win32::utf8Arguments();
    QStringList out;
    // The program's name as the runtime has it; the rest from UTF-16.
    out << (argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
    for (const std::string& a : args) out << QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
    return out;
}

bool PlatformHost::haveDisplay() const { return true; }

void PlatformHost::windowCreated(QWidget& window, bool place) {
    const auto handle = static_cast<std::intptr_t>(window.winId());
    if (place) {
        // The frame at the logical origin and size times the nearest
        // monitor's scale, cut to whole pixels.
        const QRect logical = window.geometry();
        const win32::Rect r = win32::toPhysical({logical.x(), logical.y(), logical.width(), logical.height()},
                                                win32::dpiNearest(logical.x(), logical.y()));
        SetWindowPos(reinterpret_cast<HWND>(handle), nullptr, r.x, r.y, r.width, r.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    _state->messages = std::make_unique<WindowMessages>(handle);
    QCoreApplication::instance()->installNativeEventFilter(_state->messages.get());
}

void applyTitleBarTheme(QWidget& window) {
    win32::applyTitleBarTheme(static_cast<std::intptr_t>(window.winId()));
}

}  // namespace tovalin
