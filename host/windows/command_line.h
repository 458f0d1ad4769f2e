#pragma once
// The program's arguments as Windows gives them (UTF-16), in UTF-8. Free of
// Qt so that it is tested under wine. Owner thread: any.

#include <string>
#include <vector>

namespace tovalin::win32 {

// `commandLine` split the way the system splits it (CommandLineToArgvW),
// without the program's name, each argument in UTF-8. An argument that is
// not valid UTF-16 (a lone surrogate) becomes the empty text rather than a
// guess.
std::vector<std::string> utf8Arguments(const wchar_t* commandLine);

// The same for this process's own command line (GetCommandLineW).
std::vector<std::string> utf8Arguments();

// One UTF-16 text in UTF-8; empty when it is not valid UTF-16.
std::string toUtf8(const wchar_t* text);

}  // namespace tovalin::win32
