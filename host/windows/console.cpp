#include "console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace tovalin::win32 {

namespace {

// stdout and stderr onto the console's output. freopen_s may fail when the
// runtime's descriptors are not set up (a GUI program has none); then the
// console's handle becomes descriptors 1 and 2 directly.
void redirectOutput() {
    FILE* ignored = nullptr;
    if (freopen_s(&ignored, "CONOUT$", "w", stdout) != 0) {
        const int out = _fileno(stdout);
        if (out >= 0) _dup2(out, 1);
    }
    if (freopen_s(&ignored, "CONOUT$", "w", stderr) != 0) {
        const int err = _fileno(stdout);
        if (err >= 0) _dup2(err, 2);
    }
    // Unbuffered: lines show as they are written, as in a console program.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio();
    std::cout.clear();
    std::cerr.clear();
}

}  // namespace

Console attachConsole() {
    Console console = Console::none;
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        console = Console::parent;
    else if (IsDebuggerPresent() && AllocConsole())
        console = Console::created;
    if (console != Console::none) redirectOutput();
    return console;
}

}  // namespace tovalin::win32
