#pragma once
// What differs between systems around the Qt application, so that main.cpp
// reads the same everywhere. One file per system: platform_host_linux.cpp,
// windows/win32_host.cpp.
//
// Owner thread: main (which is the UI thread).

#include <QStringList>
#include <memory>

class QWidget;

namespace tovalin {

class PlatformHost {
public:
    // Before QApplication exists. On Windows: the parent's console, COM as a
    // single-threaded apartment, per-monitor DPI awareness.
    PlatformHost();
    ~PlatformHost();
    PlatformHost(const PlatformHost&) = delete;
    PlatformHost& operator=(const PlatformHost&) = delete;

    // The command line, the program's name first, before Qt takes its own
    // options out. On Windows from the UTF-16 command line, not the ANSI
    // code page's argv.
    QStringList arguments(int argc, char** argv) const;

    // Whether a window can be shown at all (on Linux: an X or Wayland display,
    // or a platform named by QT_QPA_PLATFORM; Windows always has its desktop).
    bool haveDisplay() const;

    // The main window exists (hidden). On Windows: places it on the monitor
    // nearest its origin in physical pixels when `place` (no geometry was
    // given on the command line), and from now on follows the system's
    // theme and DPI changes for it.
    void windowCreated(QWidget& window, bool place);

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace tovalin
