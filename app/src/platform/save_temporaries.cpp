/*
 * Lists the files beside a target that look like its unfinished saves and deletes those old
 * enough, counting only deletions that succeed.
 */
#include "src/platform/save_temporaries.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace tovalin {

int removeStaleSaveTemporaries(const QString& path, std::chrono::seconds minAge) {
    const QFileInfo target(path);
    const QString name = target.fileName();
    if (name.isEmpty()) return 0;
    const QDir folder = target.dir();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int removed = 0;
    for (const QFileInfo& file :
         folder.entryInfoList({name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString suffix = file.fileName().mid(name.size() + 1);
        // The wildcard lets any six characters through; this keeps only ASCII letters and digits,
        // so "x.ini.old-12" stays.
        const bool tempName = std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) {
            return c.unicode() < 128 && c.isLetterOrNumber();
        });
        if (!tempName || file.isSymLink()) continue;
        // With a minAge of 60 s, a file changed 59 s ago stays, and so does one dated in the
        // future, whose age is negative.
        if (file.lastModified().msecsTo(now) < qint64(minAge.count()) * 1000) continue;
        if (QFile::remove(file.filePath())) {
            ++removed;
            qDebug().noquote() << "TVLN removed a half-written leftover" << file.filePath();
        }
    }
    return removed;
}

}  // namespace tovalin
