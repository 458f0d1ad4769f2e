/*
 * Checks how utf8Arguments turns a UTF-16 command line into UTF-8 strings with the program's name
 * left out. A table of literal lines is compared as whole vectors, so count, order and bytes must
 * all agree; a second test covers the call without an argument.
 */
#include "command_line.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tovalin::win32 {
namespace {

TEST(Utf8Arguments, SplitsLikeTheSystemAndConvertsEachToUtf8) {
    // The backslash row holds "D:\\" once the C++ escapes are gone: two backslashes become one and
    // the quote still closes, so b stays separate.
    struct Case {
        const char* trap;
        const wchar_t* commandLine;
        std::vector<std::string> args;
    } const cases[] = {
        {"no arguments", L"tovalin.exe", {}},
        {"the program's name is not an argument", L"\"C:\\Program Files\\Tovalin\\tovalin.exe\" --music", {"--music"}},
        {"a quoted path with blanks stays one argument", L"tovalin.exe \"C:\\Fotos\\Sommer 2021\" x",
         {"C:\\Fotos\\Sommer 2021", "x"}},
        {"backslashes before a closing quote halve", L"tovalin.exe \"D:\\\\\" b", {"D:\\", "b"}},
        {"Latin accents", L"tovalin.exe caf\u00e9", {"caf\xc3\xa9"}},
        {"CJK", L"tovalin.exe \u5199\u771f", {"\xe5\x86\x99\xe7\x9c\x9f"}},
        {"a surrogate pair is one four-byte character", L"tovalin.exe \xd83d\xdcf7", {"\xf0\x9f\x93\xb7"}},
        {"a lone surrogate empties only its own argument", L"tovalin.exe a\xd83d b", {"", "b"}},
        {"an empty quoted argument", L"tovalin.exe \"\" b", {"", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(utf8Arguments(c.commandLine), c.args);
    }
}

TEST(Utf8Arguments, ReadsThisProcesssOwnCommandLine) {
    EXPECT_EQ(utf8Arguments(), utf8Arguments(GetCommandLineW()));
    // Null and empty text give an empty list, not one empty string.
    EXPECT_TRUE(utf8Arguments(nullptr).empty());
    EXPECT_TRUE(utf8Arguments(L"").empty());
}

}  // namespace
}  // namespace tovalin::win32
