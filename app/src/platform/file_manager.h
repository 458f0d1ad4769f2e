#pragma once

#include <QString>

namespace tovalin {

// Opens the system's file manager on the folder of `path` with the file
// selected; where that cannot be asked for, opens the folder with the
// desktop's default handler. False when neither worked. The file is only
// shown, never touched. One file per system: file_manager_linux.cpp here
// (the freedesktop FileManager1 ShowItems call on the session bus, then the
// folder's URL); Windows' SHOpenFolderAndSelectItems in its own file.
// Owner thread: UI.
bool showInFileManager(const QString& path);

}  // namespace tovalin
