#include "src/native/dynamic_library.h"

#include <windows.h>

#include <vector>

namespace tovalin {

namespace {

QString systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, static_cast<qsizetype>(n)).trimmed() : QString();
    LocalFree(text);
    return message;
}

}  // namespace

std::optional<DynamicLibrary> DynamicLibrary::open(const QString& file, QString* error) {
    // A path loads its own dependencies from its folder first (libheif's
    // plug-in beside heif.dll); a bare name takes the system's search, which
    // starts at the executable's folder.
    const bool isPath = file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\'));
    QString native = file;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(native.utf16()), nullptr,
                                    isPath ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (!module) {
        if (error) {
            const QString why = systemMessage(GetLastError());
            *error = why.isEmpty() ? QStringLiteral("%1: cannot be loaded").arg(file)
                                   : QStringLiteral("%1: %2").arg(file, why);
        }
        return std::nullopt;
    }
    return DynamicLibrary(module);
}

void* DynamicLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name));
}

QString DynamicLibrary::fileOf(const void* address) {
    HMODULE module = nullptr;
    if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<const wchar_t*>(address), &module))
        return {};
    // Long paths do not fit MAX_PATH: grow until the name is not cut.
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) return QString::fromWCharArray(name.data(), static_cast<qsizetype>(n));
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

}  // namespace tovalin
