#pragma once

#include "src/sqlite/db_result.h"
#include "src/media_row.h"
#include "src/sort_spec.h"
#include "src/sqlite/sql_connection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovalin {

// One connection to a source's index file (one row per media file, schema
// version 2). Every call is synchronous and belongs to the thread that opened
// it; the library (UI thread) and the scan worker (its own thread) each open
// their own on the same file. WAL lets the library read while the worker
// writes, and each batch is one transaction, so readers see whole batches.
class MediaDb {
public:
    static constexpr int kSchemaVersion = 2;

    // A row still waiting for the date pass.
    struct PendingMeta {
        qint64 id = 0;
        QString path;
        std::optional<QString> fmt;
    };

    // What the index holds for one file, in a form the scanner compares
    // without converting every column: the numbers, and the other texts
    // joined in their UTF-8 form.
    struct IndexedFile {
        qint64 id = 0;
        qint64 size = 0;
        qint64 mtime = 0;
        qint64 ctime = 0;
        bool ctimeEst = false;
        int kind = 0;
        QByteArray texts;  // path, name_key, ext and fmt

        // True when upserting `row` (of the same name and folder) would change
        // nothing but the generation, so a rescan leaves the row alone.
        bool matches(const MediaRow& row) const;
        // The same for a row given by its numbers and its texts in UTF-8
        // (fmt none for NULL), without building the row: what a rescan asks
        // of every file it finds.
        bool matches(qint64 size, qint64 mtime, qint64 ctime, bool ctimeEst, int kind, QByteArrayView path,
                     QByteArrayView nameKey, QByteArrayView ext, std::optional<QByteArrayView> fmt) const;
    };

    using TakenPair = std::pair<qint64, std::optional<qint64>>;

    // The name_key column of a file name given in UTF-8, into `out`:
    // naturalKey's, computed on the bytes when the name is ASCII (a rescan
    // asks for it for every file), through naturalKey otherwise.
    static void nameKeyUtf8(QByteArrayView name, QByteArray& out);

    // Opens or creates the file, switches it to WAL and rebuilds a table of
    // any other schema version. A file that is not an intact database is moved
    // aside (see moveAside) and a fresh index is created in its place; any
    // other failure (unwritable folder, full disk) is given back.
    [[nodiscard]] static DbResult<MediaDb> open(const QString& path);

    // Renames a broken index file and its -wal and -shm companions so that a
    // fresh one can be created; gives the new name of the main file, stamped
    // with `now` and free for all three. Never deletes: the index only holds
    // derived data, but it is not ours to lose. An error means every file is
    // still where it was and the index cannot be used.
    [[nodiscard]] static DbResult<QString> moveAside(const QString& path,
                                                     const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The renames of moveAside to names the caller chose free: all three
    // files move, or (when one rename fails) none does.
    [[nodiscard]] static DbStatus moveAsideTo(const QString& path, const QString& target);

    MediaDb(MediaDb&&) noexcept = default;
    MediaDb& operator=(MediaDb&&) noexcept = default;
    ~MediaDb() { close(); }

    const QString& path() const { return _path; }
    bool isOpen() const { return _conn.isOpen(); }

    // One transaction; rolled back as a whole when a statement fails. An
    // unchanged row keeps its date; a changed size or mtime makes it pending.
    [[nodiscard]] DbStatus upsertBatch(const std::vector<MediaRow>& rows, qint64 gen);
    // Marks every given row as dated (with or without a date).
    [[nodiscard]] DbStatus setTakenBatch(const std::vector<TakenPair>& pairs);

    [[nodiscard]] DbResult<qint64> nextGeneration();
    [[nodiscard]] DbResult<qint64> deleteOlderThan(qint64 gen);
    // Every id in the index, ascending: what a rescan checks off as it finds
    // the files again.
    [[nodiscard]] DbResult<std::vector<qint64>> allIds();
    // Deletes the rows of `ids` in one transaction, except a row written in
    // generation `gen` or later: one this scan upserted, which it did not
    // know under that id. Gives how many went.
    [[nodiscard]] DbResult<qint64> deleteIds(const std::vector<qint64>& ids, qint64 gen);
    // Callers loop until it comes back empty and must mark every row they get.
    [[nodiscard]] DbResult<std::vector<PendingMeta>> pendingMeta(int limit);
    [[nodiscard]] DbResult<QList<qint64>> orderedIds(const SortSpec& sort);
    // None for an id that is not (or no longer) in the index.
    [[nodiscard]] DbResult<std::optional<MediaItem>> item(qint64 id);
    // The items of those `ids` still in the index, in no particular order, in
    // one query for each kItemsAtOnce of them.
    [[nodiscard]] DbResult<QList<MediaItem>> items(const QList<qint64>& ids);
    static constexpr int kItemsAtOnce = 64;
    // The id of the item at `path`, none when it is not indexed.
    [[nodiscard]] DbResult<std::optional<qint64>> idForPath(const QString& path);
    // The indexed files of one folder by the UTF-8 bytes of their names.
    [[nodiscard]] DbResult<QHash<QByteArray, IndexedFile>> filesInFolder(const QString& folder);

    // Finalises every statement, then closes the connection. Idempotent.
    void close();

private:
    MediaDb(QString path, SqlConnection conn) : _path(std::move(path)), _conn(std::move(conn)) {}
    [[nodiscard]] DbStatus setup();
    [[nodiscard]] DbStatus prepared(SqlStatement& slot, const char* sql);
    [[nodiscard]] DbStatus upsertOne(const MediaRow& row, qint64 gen);
    [[nodiscard]] DbStatus inTransaction(const std::function<DbStatus()>& body, const QString& what);

    QString _path;
    SqlConnection _conn;
    SqlStatement _upsert;
    SqlStatement _setMeta;
    SqlStatement _item;
    SqlStatement _items;
    SqlStatement _folderRows;
    QString _keyedFolder;
    QByteArray _keyedFolderKey;
};

}  // namespace tovalin
