/*
 * Asks QStandardPaths afresh on each call and creates no folder, so a caller has to make the
 * folder before writing to it.
 */
#include "src/platform/app_paths.h"

#include <QStandardPaths>

namespace tovalin {

QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString appCacheFolder() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

QString thumbnailCacheRoot() {
#ifdef Q_OS_WIN
    return appCacheFolder() + QStringLiteral("/thumbnails");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
#endif
}

}  // namespace tovalin
