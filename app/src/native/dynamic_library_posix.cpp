/*
 * Opens libraries and looks up symbols and file names through the dl functions of the system.
 */
#include "src/native/dynamic_library.h"

#include <QFile>
#include <dlfcn.h>

namespace tovalin {

std::optional<DynamicLibrary> DynamicLibrary::open(const QString& file, QString* error) {
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later.
    void* handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* text = ::dlerror();
            *error = text ? QString::fromLocal8Bit(text) : QStringLiteral("%1: cannot be loaded").arg(file);
        }
        return std::nullopt;
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::symbol(const char* name) const { return ::dlsym(_handle, name); }

QString DynamicLibrary::fileOf(const void* address) {
    Dl_info info{};
    // dladdr() reports failure with 0, unlike many system calls.
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return QFile::decodeName(info.dli_fname);
}

}  // namespace tovalin
