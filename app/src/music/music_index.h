#pragma once

#include "src/music/music_tags.h"
#include "src/sqlite/db_result.h"
#include "src/sqlite/sql_connection.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace tovalin {

// The music tag index: one SQLite file in the program's data folder with one
// row per audio file, keyed by path and remembering the size and modification
// time the tags were read at, so that a rescan reads only the files that
// changed. It holds derived data only: a file that is not an intact database
// is moved aside and a fresh index built in its place.
//
// Owner thread: the music scan's worker that opened it. Two overlapping scans
// each open their own connection; WAL and a busy timeout let them take turns.
class MusicIndex {
public:
    static constexpr int kSchemaVersion = 1;

    struct Entry {
        qint64 size = 0;
        qint64 mtimeMs = 0;
        MusicTags tags;
    };

    // Opens or creates the file (and its folder).
    [[nodiscard]] static DbResult<MusicIndex> open(const QString& path);

    MusicIndex(MusicIndex&&) noexcept = default;
    MusicIndex& operator=(MusicIndex&&) noexcept = default;

    // Every row, by path.
    [[nodiscard]] DbResult<QHash<QString, Entry>> load();
    // The rows of `paths` that exist, by path: for a few files, cheaper than
    // loading every row.
    [[nodiscard]] DbResult<QHash<QString, Entry>> find(const QStringList& paths);
    // One transaction: writes `changed` and deletes the rows of `gone`.
    [[nodiscard]] DbStatus update(const std::vector<std::pair<QString, Entry>>& changed, const QStringList& gone);

private:
    explicit MusicIndex(SqlConnection conn) : _conn(std::move(conn)) {}
    [[nodiscard]] DbStatus setup();

    SqlConnection _conn;
};

}  // namespace tovalin
