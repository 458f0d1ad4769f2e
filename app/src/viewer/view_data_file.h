#pragma once

#include <QJsonObject>
#include <QString>

namespace tovalin {

// One JSON object kept in a file of the program's own data folder (the
// viewer's rotations and resume points). This is program data, never the
// user's: a file that cannot be parsed is renamed aside
// ("NAME.broken-YYYYMMDD-HHMMSS") and the store starts afresh, as the index
// does; a missing file reads as empty.
//
// Writes replace the file atomically, so a crash leaves the old or the new
// content, never half of one. A write that fails is logged and the caller's
// in-memory state stays as it is.
//
// An empty folder keeps nothing on disk (tests, and no data folder).
//
// Owner thread: the thread that made it (the UI thread in the program).
class ViewDataFile {
public:
    ViewDataFile(QString folder, QString fileName);

    QString path() const { return _path; }
    // Reads the file; sets a broken one aside first.
    QJsonObject load() const;
    // False when the file could not be written.
    bool save(const QJsonObject& object) const;

private:
    QString _folder;
    QString _path;
};

}  // namespace tovalin
