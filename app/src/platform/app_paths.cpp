#include "src/platform/app_paths.h"

#include <QStandardPaths>

namespace tovalin {

QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString appCacheFolder() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

}  // namespace tovalin
