#include "src/native/heif_library_files.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tovalin {

namespace {

QString join(const QString& folder, const char* file) {
    const QString name = QString::fromLatin1(file);
    if (folder.isEmpty()) return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString executableDir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), 0, -2);
}

}  // namespace

HeifLibraryFiles HeifLibraryFiles::resolve(const QString& overridePath, const QString& exeDir) {
    HeifLibraryFiles f;
    if (overridePath.isEmpty()) {
        f.libheif = QString::fromLatin1(kLibHeifFile);
        f.libDir = exeDir;
    } else if (QFileInfo(overridePath).isDir()) {
        f.libheif = join(overridePath, kLibHeifFile);
        f.libDir = overridePath;
    } else {
        f.libheif = overridePath;
        f.libDir = QFileInfo(overridePath).path();
    }
    // Folder part of libheif's name, up to and including the last separator.
    const qsizetype slash = f.libheif.lastIndexOf(QLatin1Char('/'));
    f.de265 = f.libheif.left(slash + 1) + QString::fromLatin1(kDe265File);
    f.plugin = join(f.libDir, kHeifDav1dPluginFile);
    f.dav1d = join(f.libDir, kDav1dFile);
    // Without an override the libraries come from the system, where dav1d
    // sits in the library search path rather than beside the program.
    if (overridePath.isEmpty()) f.dav1dFallback = QString::fromLatin1(kDav1dFile);
    return f;
}

HeifLibraryFiles HeifLibraryFiles::fromEnvironment() {
    return resolve(qEnvironmentVariable("TVLN_LIBHEIF"), executableDir());
}

}  // namespace tovalin
