#pragma once

#include <QString>

#include <windows.h>

namespace tovalin {

// The system's own text for a Win32 error code ("The system cannot find the
// file specified."), or "error N" when it has none. Any thread.
inline QString systemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, static_cast<qsizetype>(n)).trimmed()
                        : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

}  // namespace tovalin
