/*
 * Has the shell select the file by its item ID list, and opens the containing folder by URL when
 * the list can't be made or the shell call fails.
 */
#include "src/platform/file_manager.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <windows.h>
#include <shlobj.h>

namespace tovalin {

bool showInFileManager(const QString& path) {
    const QFileInfo info(path);
    // The shell wants backslashes; the UI thread is already a COM apartment (the host's).
    const QString file = QDir::toNativeSeparators(info.absoluteFilePath());
    if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(reinterpret_cast<const wchar_t*>(file.utf16()))) {
        const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        // Freed before the result is tested, so the list is released on both outcomes.
        ILFree(item);
        if (SUCCEEDED(shown)) return true;
        qDebug() << "TVLN SHOpenFolderAndSelectItems failed, opening the folder instead:" << Qt::hex << shown;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

}  // namespace tovalin
