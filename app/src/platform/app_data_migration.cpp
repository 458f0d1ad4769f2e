/*
 * Fills a new data folder from an older one by walking the old tree and rebuilding it file by
 * file. migrateWindowsAppData works out the two paths and logs the result; migrateAppData does the
 * checks, all before the first write, and then the copying. Files already in the target are kept.
 */
#include "src/platform/app_data_migration.h"

#include "src/platform/app_paths.h"
#include "src/platform/key_value_store.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tovalin {

int migrateAppData(const QString& legacy, const QString& current) {
    const QFileInfo legacyInfo(legacy);
    if (!legacyInfo.isDir()) return 0;
    const QString legacyPath = legacyInfo.canonicalFilePath();
    const QFileInfo currentInfo(current);
    // Canonical paths resolve links, so two names for one folder are seen as the same and it isn't
    // copied onto itself.
    if (currentInfo.exists() && currentInfo.canonicalFilePath() == legacyPath) return 0;
    if (QDir::cleanPath(legacy) == QDir::cleanPath(current)) return 0;
    if (QFileInfo::exists(QDir(current).filePath(settingsFileName()))) return 0;
    if (!QFileInfo(QDir(legacy).filePath(settingsFileName())).isFile()) return 0;

    QDir root(legacy);
    if (!QDir().mkpath(current)) return 0;
    int copied = 0;
    QDirIterator it(legacy, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString target = QDir(current).filePath(root.relativeFilePath(entry.filePath()));
        // exists() follows the link, so this skips a dangling one.
        if (entry.isSymLink() && !entry.exists()) continue;
        if (entry.isDir()) {
            if (!QDir().mkpath(target)) return copied;
        } else if (entry.isFile()) {
            // QFile::copy refuses to overwrite, so without this skip an existing file would end
            // the whole run.
            if (QFileInfo::exists(target)) continue;
            if (!QDir().mkpath(QFileInfo(target).path())) return copied;
            if (!QFile::copy(entry.filePath(), target)) return copied;
            ++copied;
        }
    }
    return copied;
}

void migrateWindowsAppData() {
    const QString current = appDataFolder();
    if (current.isEmpty()) return;
    // cleanPath drops a trailing slash, with which dir() would give the folder itself instead of
    // its parent.
    QDir parent = QFileInfo(QDir::cleanPath(current)).dir();
    const QString legacy = parent.filePath(QStringLiteral("Tovalin Media Viewer"));
    const int copied = migrateAppData(legacy, current);
    if (copied > 0) qDebug().noquote() << "TVLN migrated" << copied << "files from" << legacy;
}

}  // namespace tovalin
