#pragma once

#include <QString>

namespace tovalin {

// The per-user folders the program keeps its own data in; never inside a
// source folder. Values and pure functions: any thread.
QString appDataFolder();   // settings, index databases
QString appCacheFolder();  // cover cache

}  // namespace tovalin
