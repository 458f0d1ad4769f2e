#pragma once

#include <QString>
#include <optional>

namespace tovalin {

// A shared library opened at run time. Handles are never closed: code and
// plug-ins registered from a library must outlive every caller, and the
// operating system keeps one copy per process anyway.
// A plain handle: any thread.
class DynamicLibrary {
public:
    // Opens `file` (a bare name goes through the system's library search).
    // On failure gives none and, when `error` is set, the loader's message.
    static std::optional<DynamicLibrary> open(const QString& file, QString* error = nullptr);

    // The address of `symbol`, or null.
    void* symbol(const char* name) const;

    // The file the library holding `address` was loaded from, or "".
    static QString fileOf(const void* address);

private:
    explicit DynamicLibrary(void* handle) : _handle(handle) {}
    void* _handle;
};

}  // namespace tovalin
