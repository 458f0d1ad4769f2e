#pragma once

#include <QString>

namespace tovalin {

// The per-user folders the program keeps its own data in; never inside a
// source folder. Values and pure functions: any thread.
QString appDataFolder();   // settings, index databases
QString appCacheFolder();  // cover cache
// The root of the thumbnail cache: the freedesktop one shared with file
// managers ($XDG_CACHE_HOME/thumbnails) where there is one, else a folder
// of the program's own cache (Windows).
QString thumbnailCacheRoot();

}  // namespace tovalin
