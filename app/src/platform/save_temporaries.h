#pragma once

#include <QString>
#include <chrono>

namespace tovalin {

// A file replaced through QSaveFile is written under a temporary name beside
// it ("NAME.XXXXXX": six letters or digits) and renamed over it at the end. A
// process killed between the two leaves the temporary behind, and nothing
// else ever removes it: each crash in a write would add one to the folder.
//
// Removes the leftovers of `path` that have not been touched for `minAge`
// (a write in progress, say by a second window, is far younger). Only names
// of that exact form go; gives how many did.
//
// Owner thread: any (it only touches files of the program's own folders).
int removeStaleSaveTemporaries(const QString& path, std::chrono::seconds minAge = std::chrono::minutes(1));

}  // namespace tovalin
