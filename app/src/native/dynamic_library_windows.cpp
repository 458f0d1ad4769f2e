#include "src/native/dynamic_library.h"
#include "src/platform/system_error_windows.h"

#include <windows.h>

#include <vector>

namespace tovalin {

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
            *error = QStringLiteral("%1: %2").arg(file, systemErrorText(GetLastError()));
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
