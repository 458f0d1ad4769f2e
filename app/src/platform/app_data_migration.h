#pragma once

#include <QString>

namespace tovalin {

// Copies a legacy data folder into the current one, once: nothing happens
// when the current folder already holds the settings file or the legacy one
// holds none. The legacy folder is only read. Gives the number of files
// copied; stops quietly at the first failure.
// Values and pure functions: any thread.
int migrateAppData(const QString& legacy, const QString& current);

// migrateAppData from the sibling "Tovalin Media Viewer" of the app-data
// folder. Never fails outward.
void migrateWindowsAppData();

}  // namespace tovalin
