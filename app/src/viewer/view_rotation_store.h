#pragma once

#include "src/viewer/view_data_file.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace tovalin {

// The quarter turns the user gave photos in the viewer (R, Shift+R), on top
// of each file's own EXIF orientation. Only the view turns: the file is never
// touched. A turn belongs to one version of a file: its path, size and
// modification time (ms since 1970 UTC), so an edited or replaced file shows
// upright again.
//
// Kept in "view_rotation.json" of a data folder (the program's app-data
// folder); read once when made, written after every change. A broken file is
// set aside and the store starts empty.
//
// Owner thread: UI. `changed()` follows every change of a turn.
class ViewRotationStore : public QObject {
    Q_OBJECT
public:
    static QString fileName() { return QStringLiteral("view_rotation.json"); }

    explicit ViewRotationStore(const QString& dataFolder, QObject* parent = nullptr);

    // Clockwise quarter turns, 0..3.
    int quarterTurns(const QString& path, qint64 size, qint64 mtime) const;
    void setQuarterTurns(const QString& path, qint64 size, qint64 mtime, int turns);
    // Adds `delta` quarter turns (negative: counter-clockwise); gives the new value.
    int rotate(const QString& path, qint64 size, qint64 mtime, int delta);

    // The number of files with a turn.
    int count() const { return int(_turns.size()); }
    // Whether some version of the file has a turn: lets a caller that paints
    // many files skip asking the file system for the size and time of each.
    bool mayHaveTurn(const QString& path) const;

Q_SIGNALS:
    void changed();

private:
    static QString _key(const QString& path, qint64 size, qint64 mtime);
    void _index();


    ViewDataFile _file;
    QHash<QString, int> _turns;
    QSet<QString> _paths;  // the paths in _turns' keys
};

}  // namespace tovalin
