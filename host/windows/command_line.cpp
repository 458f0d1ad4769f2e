/*
 * Splits a UTF-16 command line with the system's own rules and converts each argument after the
 * program's name to UTF-8.
 */
#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace tovalin::win32 {

std::string toUtf8(const wchar_t* text) {
    // WC_ERR_INVALID_CHARS: fail on a lone surrogate instead of writing U+FFFD.
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: "ab" gives 3, empty text 1, and a failed conversion 0.
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), n, nullptr, nullptr) != n) return {};
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::vector<std::string> utf8Arguments(const wchar_t* commandLine) {
    std::vector<std::string> out;
    if (!commandLine || !*commandLine) return out;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return out;
    // An argument that fails to convert stays as empty text, so later ones keep their positions.
    for (int i = 1; i < count; ++i) out.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return out;
}

std::vector<std::string> utf8Arguments() { return utf8Arguments(GetCommandLineW()); }

}  // namespace tovalin::win32
