#pragma once

#include <QString>

namespace tovalin {

// Where the HEIF libraries are looked for. The override is the value of
// "TVLN_LIBHEIF": a folder holding the libraries, or the path of libheif
// itself (its folder then holds the others); empty means none.
// Values and pure functions: any thread.
struct HeifLibraryFiles {
    QString libheif;  // a bare name (library search) or a path
    QString de265;    // loaded before libheif so that a private copy wins
    QString libDir;   // where the AV1 plug-in and dav1d are looked for
    QString plugin;   // libheif's AV1 decoder plug-in
    QString dav1d;    // dav1d in libDir
    QString dav1dFallback;  // dav1d by the library search; only without an override

    static HeifLibraryFiles resolve(const QString& overridePath, const QString& executableDir);
    // From "TVLN_LIBHEIF" and the running program's folder.
    static HeifLibraryFiles fromEnvironment();
};

// The files' names on each system.
#ifdef _WIN32
inline constexpr char kLibHeifFile[] = "heif.dll";
inline constexpr char kDe265File[] = "libde265.dll";
inline constexpr char kDav1dFile[] = "dav1d.dll";
inline constexpr char kHeifDav1dPluginFile[] = "heif-dav1d.dll";
#else
inline constexpr char kLibHeifFile[] = "libheif.so.1";
inline constexpr char kDe265File[] = "libde265.so.0";
inline constexpr char kDav1dFile[] = "libdav1d.so.6";
inline constexpr char kHeifDav1dPluginFile[] = "libheif-dav1d.so";
#endif

}  // namespace tovalin
