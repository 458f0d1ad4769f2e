/*
 * Keeps the index of one media source in an SQLite file: opens or rebuilds it, takes rows in
 * batches and answers lookups and sorted listings. open() connects and setup() brings the schema
 * to the current version; a corrupt file is moved aside once and the open tried again. Rows carry
 * the generation of the scan that last wrote them, so rows of vanished files can be deleted by
 * generation or id. New and changed rows wait in pendingMeta() until setTakenBatch() marks them.
 * Statements kept as members are prepared on first use, reset after each use and finalized before
 * the connection closes.
 */
#include "src/media_db.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <filesystem>
#include <sqlite3.h>

namespace tovalin {
namespace {

// Run in this order by setup(), inside one transaction. The DROP discards the rows of any other
// schema version, so a scan has to fill the table again. The version is written last and must
// equal kSchemaVersion: if the two differed, every open would find a wrong version and drop the
// index. UNIQUE on path is what the ON CONFLICT(path) of the upsert relies on.
constexpr const char* kCreateSchema[] = {
    "DROP TABLE IF EXISTS items",
    "CREATE TABLE items("
    "id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, name TEXT NOT NULL, name_key TEXT NOT NULL, "
    "folder TEXT NOT NULL, folder_key TEXT NOT NULL, ext TEXT NOT NULL, kind INTEGER NOT NULL, fmt TEXT, "
    "size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, ctime_est INTEGER NOT NULL, "
    "taken INTEGER, meta_done INTEGER NOT NULL DEFAULT 0, gen INTEGER NOT NULL)",
    "CREATE INDEX ix_name ON items(name_key, name)",
    "CREATE INDEX ix_mtime ON items(mtime)",
    "CREATE INDEX ix_ctime ON items(ctime)",
    "CREATE INDEX ix_size ON items(size)",
    "CREATE INDEX ix_taken ON items(COALESCE(taken, mtime))",
    "CREATE INDEX ix_folder ON items(folder_key, name_key, name)",
    "CREATE INDEX ix_meta ON items(meta_done)",
    "PRAGMA user_version=2",
};

// The conditions compare the row as it was before this update: SQLite
// evaluates every SET expression against the old row.
constexpr const char kUpsertSql[] =
    "INSERT INTO items(path, name, name_key, folder, folder_key, ext, kind, fmt, size, mtime, ctime, ctime_est, gen) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT(path) DO UPDATE SET name=excluded.name, name_key=excluded.name_key, folder=excluded.folder, "
    "folder_key=excluded.folder_key, ext=excluded.ext, kind=excluded.kind, fmt=excluded.fmt, gen=excluded.gen, "
    "ctime=excluded.ctime, ctime_est=excluded.ctime_est, "
    "meta_done=CASE WHEN items.size=excluded.size AND items.mtime=excluded.mtime THEN items.meta_done ELSE 0 END, "
    "taken=CASE WHEN items.size=excluded.size AND items.mtime=excluded.mtime THEN items.taken ELSE NULL END, "
    "size=excluded.size, mtime=excluded.mtime";

// The date may be NULL: a file without one is still marked done, so pendingMeta() does not hand it
// out again.
constexpr const char kSetMetaSql[] = "UPDATE items SET taken=?, meta_done=1 WHERE id=?";

// The columns itemFrom reads, for one id and for MediaDb::kItemsAtOnce ids.
constexpr const char kItemSelect[] = "SELECT id, path, name, folder, ext, size FROM items WHERE id";

// Built on the first call and kept until the process ends, so a pointer from constData() stays
// valid. The initialisation of a local static is thread-safe, which matters as the UI thread and
// the scan worker may both come here first.
const QByteArray& itemSql() {
    static const QByteArray sql = QByteArray(kItemSelect) + "=?";
    return sql;
}

// Ends in "IN (?1,?2,...,?64)". The number of places is fixed, so one prepared statement serves
// lists of any length, in chunks.
const QByteArray& itemsSql() {
    static const QByteArray sql = [] {
        QByteArray s = QByteArray(kItemSelect) + " IN (";
        for (int i = 1; i <= MediaDb::kItemsAtOnce; ++i) s += (i > 1 ? ",?" : "?") + QByteArray::number(i);
        return s + ')';
    }();
    return sql;
}

// The item in the current row of a statement from itemSql() or itemsSql().
MediaItem itemFrom(SqlStatement& st) {
    // The column numbers and the field order of MediaItem both follow kItemSelect; change them
    // together.
    return MediaItem{st.int64(0), st.text(1), st.text(2), st.text(3), st.text(4), st.int64(5)};
}

// folder_key leads ix_folder, so the rows are found through the index; the second condition then
// separates folders that share a key. "Trip 1" and "trip 01" both have the key "trip 011".
// filesInFolder() reads these columns by number.
constexpr const char kFolderRowsSql[] =
    "SELECT id, name, path, name_key, ext, fmt, kind, size, mtime, ctime, ctime_est "
    "FROM items WHERE folder_key=?1 AND folder=?2";

// fmt is the only text that may be NULL; \x01 stands for it, as no format id
// holds that byte.
QByteArray joinTexts(QByteArrayView path, QByteArrayView nameKey, QByteArrayView ext,
                     std::optional<QByteArrayView> fmt) {
    // The reserve counts three separators and, for NULL, the one marker byte: a path of 8 bytes, a
    // key of 5, an extension of 3 and no format give 8+5+3+1+3 = 20. An empty format would give
    // 19, so it stays distinct from NULL.
    QByteArray out;
    out.reserve(path.size() + nameKey.size() + ext.size() + (fmt ? fmt->size() : 1) + 3);
    out.append(path).append('\0').append(nameKey).append('\0').append(ext).append('\0');
    if (fmt)
        out.append(*fmt);
    else
        out.append('\x01');
    return out;
}

// The main file first: the companions only go where it went.
constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

std::filesystem::path fsPath(const QString& path) { return QFileInfo(path).filesystemFilePath(); }

// Anything at all under that name, a dangling link included.
bool occupied(const QString& path) {
    // symlink_status looks at the link itself, not at its target. With an error code it does not
    // throw; a failed look gives a type other than not_found and so counts as occupied.
    std::error_code error;
    const auto type = std::filesystem::symlink_status(fsPath(path), error).type();
    // A name that cannot be looked at is not taken to be free.
    return type != std::filesystem::file_type::not_found;
}

// WAL mode is stored in the file, but the other three settings last only as long as the
// connection, so every connection needs them. busy_timeout is in milliseconds: a statement waits
// up to 5 s for another connection's lock before it fails. A negative cache_size is in KiB, here
// 64 MiB.
DbResult<SqlConnection> connect(const QString& path) {
    auto conn = SqlConnection::open(path);
    if (!conn) return conn.error();
    // journal_mode is the first statement that reads the file, so a file that
    // is not a database fails here.
    // The larger page cache keeps a 100,000-row index in memory once read:
    // with SQLite's default 2 MB every sorted listing re-reads table pages
    // through system calls and takes two to three times as long.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000",
                            "PRAGMA cache_size=-65536"}) {
        if (auto r = conn->exec(sql); !r) return r.error();
    }
    // SQL functions belong to the connection they are added to, so this is done on every open,
    // before a statement that could use one is prepared.
    if (registerTvlRand(conn->handle()) != SQLITE_OK) return conn->error(QStringLiteral("register tvl_rand"));
    return conn;
}

}  // namespace

// Makes at most two attempts. The second starts with the name free, and its failure is returned
// whatever its kind, so a file that keeps coming out corrupt cannot loop.
DbResult<MediaDb> MediaDb::open(const QString& path) {
    for (int attempt = 0;; ++attempt) {
        // Declared outside the branches so that the connection is already destroyed, and the file
        // closed, when moveAside() renames it.
        DbError failure;
        if (auto conn = connect(path)) {
            MediaDb db(path, std::move(*conn));
            auto ready = db.setup();
            if (ready) return db;
            failure = ready.error();
        } else {
            failure = conn.error();
        }
        // Only corruption justifies giving up the file. A full disk or a missing permission is
        // returned as it is and leaves a good index in place.
        if (!failure.isCorrupt() || attempt > 0) return failure;
        const auto aside = moveAside(path);
        if (!aside) {
            qDebug().noquote() << "TVLN index" << path << "is not a usable database (" + failure.toString() +
                                                              ") and stays where it is:" << aside.error().toString();
            // The caller gets the reason the move failed; the corruption itself appears only in
            // the log line above.
            return aside.error();
        }
        qDebug().noquote() << "TVLN index" << path << "is not a usable database (" + failure.toString() +
                                                          "); moved it to" << *aside << "and building a fresh index";
    }
}

// The candidates are ".broken-<stamp>", then ".broken-<stamp>-2", "-3" and so on until one is free
// together with its "-wal" and "-shm" names.
DbResult<QString> MediaDb::moveAside(const QString& path, const QDateTime& now) {
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A companion left by an earlier move in the same second must not be
    // replaced either, so a name is taken only when all three are free.
    const auto free = [](const QString& target) {
        for (const char* suffix : kCompanions)
            if (occupied(target + QLatin1String(suffix))) return false;
        return true;
    };
    QString target = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; !free(target); ++n) target = path + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    if (auto moved = moveAsideTo(path, target); !moved) return moved.error();
    return target;
}

DbStatus MediaDb::moveAsideTo(const QString& path, const QString& target) {
    // std::filesystem::rename never falls back to copying and deleting, as
    // QFile::rename does when a plain rename fails.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;
    // The main file has the empty suffix and is not tested for existence: if it is missing, its
    // rename fails and the call ends with an error before anything has moved. An absent companion
    // is simply skipped.
    for (const char* suffix : kCompanions) {
        const std::filesystem::path from = fsPath(path + QLatin1String(suffix));
        const std::filesystem::path to = fsPath(target + QLatin1String(suffix));
        // A stale WAL would be replayed into the fresh file: it goes along,
        // when there is one.
        if (*suffix && !occupied(path + QLatin1String(suffix))) continue;
        std::error_code error;
        // On POSIX systems a rename silently replaces an existing file, which is why the caller
        // must pass a target that is free for all three names.
        std::filesystem::rename(from, to, error);
        if (!error) {
            moved.emplace_back(from, to);
            continue;
        }
        // Half a database moved is worse than a broken one left in place.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            std::error_code back;
            std::filesystem::rename(it->second, it->first, back);
            if (back)
                qDebug().noquote() << "TVLN can't move" << QString::fromStdU16String(it->second.u16string())
                                   << "back:" << QString::fromStdString(back.message());
        }
        // The path in the error is the file whose rename failed, which may be a companion such as
        // the "-wal" file.
        return DbError{SQLITE_CANTOPEN,
                       QStringLiteral("can't move the broken index aside: ") + QString::fromStdString(error.message()),
                       path + QLatin1String(suffix)};
    }
    return std::monostate{};
}

// A newly created file has user_version 0 and so takes the same way as an outdated one. The first
// check needs no write lock, which keeps opening a current index cheap.
DbStatus MediaDb::setup() {
    auto version = _conn.queryInt("PRAGMA user_version");
    if (!version) return version.error();
    if (*version == kSchemaVersion) return std::monostate{};
    // Another connection may be rebuilding at the same moment: decide again
    // under the write lock.
    if (auto r = _conn.exec("BEGIN IMMEDIATE"); !r) return r.error();
    // Suppose two connections both read 0 above. The first to get the lock builds the tables and
    // commits; the second then reads 2 here, skips the DROP and commits an empty transaction, so
    // rows already written by the first survive.
    version = _conn.queryInt("PRAGMA user_version");
    if (version && *version != kSchemaVersion) {
        for (const char* sql : kCreateSchema) {
            if (auto r = _conn.exec(sql); !r) {
                (void)_conn.exec("ROLLBACK");
                return r.error();
            }
        }
    }
    if (!version) {
        (void)_conn.exec("ROLLBACK");
        return version.error();
    }
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open, hence the ROLLBACK.
    if (auto r = _conn.exec("COMMIT"); !r) {
        (void)_conn.exec("ROLLBACK");
        return r.error();
    }
    return std::monostate{};
}

// Statements go first, as SQLite does not fully close a connection that still has some. The
// destructor calls this on moved-from objects too, such as the local one in open(), so every step
// has to accept an empty handle.
void MediaDb::close() {
    _upsert.finalize();
    _setMeta.finalize();
    _item.finalize();
    _items.finalize();
    _folderRows.finalize();
    _conn.close();
}

// Fills `slot` on first use and leaves it alone afterwards, so a slot must always be given the
// same SQL. After close() the slots are empty, and a call ends in the "index is closed" error.
DbStatus MediaDb::prepared(SqlStatement& slot, const char* sql) {
    if (slot) return std::monostate{};
    if (!_conn.isOpen()) return DbError{SQLITE_MISUSE, QStringLiteral("index is closed"), QString::fromUtf8(sql)};
    auto st = _conn.prepare(QString::fromUtf8(sql));
    if (!st) return st.error();
    slot = std::move(*st);
    return std::monostate{};
}

// The body reports failure through its result, and a failed COMMIT takes the same way out as a
// failed body. SQLite does not nest BEGIN, so a body must not call a method that opens a
// transaction itself.
DbStatus MediaDb::inTransaction(const std::function<DbStatus()>& body, const QString& what) {
    if (auto r = _conn.exec("BEGIN"); !r) return r.error();
    DbStatus result = body();
    if (result) {
        if (auto r = _conn.exec("COMMIT"); !r) result = r.error();
    }
    // The outcome of the ROLLBACK is ignored: SQLite may already have rolled back by itself, and
    // the first error is the one that explains the failure.
    if (!result) {
        (void)_conn.exec("ROLLBACK");
        DbError e = result.error();
        // Puts the batch before the row, as in "upsertBatch: upsert <path>".
        e.context = what + QStringLiteral(": ") + e.context;
        return e;
    }
    return result;
}

// Needs _upsert to be prepared already; upsertBatch() sees to that and supplies the transaction.
DbStatus MediaDb::upsertOne(const MediaRow& row, qint64 gen) {
    // Rows come folder by folder: the folder's key is computed once.
    if (row.folder != _keyedFolder || _keyedFolderKey.isNull()) {
        // The null test covers the very first row: an empty folder name equals the initial
        // _keyedFolder, so comparing names alone would leave the key uncomputed.
        _keyedFolder = row.folder;
        _keyedFolderKey = naturalKey(row.folder).toUtf8();
    }
    // UTF-8 is the file's encoding: converted here once, bound without a copy.
    const QByteArray path = row.path.toUtf8();
    const QByteArray name = row.name.toUtf8();
    const QByteArray nameKey = naturalKey(row.name).toUtf8();
    const QByteArray folder = row.folder.toUtf8();
    const QByteArray ext = row.ext.toUtf8();
    const QByteArray fmt = row.fmt ? row.fmt->toUtf8() : QByteArray();
    SqlStatement& st = _upsert;
    st.bindUtf8(1, path);
    st.bindUtf8(2, name);
    st.bindUtf8(3, nameKey);
    st.bindUtf8(4, folder);
    st.bindUtf8(5, _keyedFolderKey);
    st.bindUtf8(6, ext);
    st.bind(7, qint64{static_cast<int>(row.kind)});
    if (row.fmt)
        st.bindUtf8(8, fmt);
    else
        st.bindNull(8);
    st.bind(9, row.size);
    st.bind(10, row.mtime);
    st.bind(11, row.ctime);
    st.bind(12, qint64{row.ctimeEst ? 1 : 0});
    st.bind(13, gen);
    const int rc = st.step();
    // SQLite refuses new bindings on a statement that was stepped and not reset, so the reset
    // comes before the error check and the next row can always bind.
    st.reset();
    if (rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("upsert ") + row.path);
    return std::monostate{};
}

DbStatus MediaDb::upsertBatch(const std::vector<MediaRow>& rows, qint64 gen) {
    // An empty batch returns before a transaction is opened. Preparing also happens outside it, so
    // a failure there leaves nothing to roll back.
    if (rows.empty()) return std::monostate{};
    if (auto r = prepared(_upsert, kUpsertSql); !r) return r;
    return inTransaction(
        [&]() -> DbStatus {
            for (const MediaRow& row : rows)
                if (auto r = upsertOne(row, gen); !r) return r;
            return std::monostate{};
        },
        QStringLiteral("upsertBatch"));
}

DbStatus MediaDb::setTakenBatch(const std::vector<TakenPair>& pairs) {
    if (pairs.empty()) return std::monostate{};
    if (auto r = prepared(_setMeta, kSetMetaSql); !r) return r;
    return inTransaction(
        [&]() -> DbStatus {
            for (const auto& [id, taken] : pairs) {
                _setMeta.bind(1, taken);
                _setMeta.bind(2, id);
                const int rc = _setMeta.step();
                _setMeta.reset();
                // An id that has left the index meanwhile updates no row and still ends in
                // SQLITE_DONE, so it does not fail the batch.
                if (rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("setTaken %1").arg(id));
            }
            return std::monostate{};
        },
        QStringLiteral("setTakenBatch"));
}

// An empty table gives 1; a highest generation of 7 gives 8. The number is derived from the rows
// alone, so if a scan with 8 writes nothing, the next call gives 8 again.
DbResult<qint64> MediaDb::nextGeneration() {
    auto g = _conn.queryInt("SELECT COALESCE(MAX(gen),0) AS g FROM items");
    if (!g) return g.error();
    return *g + 1;
}

// With 8, rows of generation 7 and below go and those of 8 stay. A row that a rescan left alone
// because it matched keeps its old generation and would go too, so this fits only a scan that
// upserts every file it finds.
DbResult<qint64> MediaDb::deleteOlderThan(qint64 gen) {
    auto st = _conn.prepare(QStringLiteral("DELETE FROM items WHERE gen < ?"));
    if (!st) return st.error();
    st->bind(1, gen);
    const int rc = st->step();
    if (rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("deleteOlderThan"));
    return _conn.changes();
}

DbResult<std::vector<qint64>> MediaDb::allIds() {
    const QString sql = QStringLiteral("SELECT id FROM items ORDER BY id");
    if (!_conn.isOpen()) return DbError{SQLITE_MISUSE, QStringLiteral("index is closed"), sql};
    auto st = _conn.prepare(sql);
    if (!st) return st.error();
    std::vector<qint64> ids;
    // `st` still owns this handle and finalizes it on return. The id is the table's integer
    // primary key, so the ascending order needs no separate sort.
    sqlite3_stmt* raw = st->get();
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(raw, 0));
    if (rc != SQLITE_DONE) return _conn.error(rc, sql);
    return ids;
}

// The generation guards rows rewritten during the scan: with `gen` 8, a listed id whose row now
// carries 8 matches nothing, adds 0 to the count and stays.
DbResult<qint64> MediaDb::deleteIds(const std::vector<qint64>& ids, qint64 gen) {
    if (ids.empty()) return qint64{0};
    auto st = _conn.prepare(QStringLiteral("DELETE FROM items WHERE id=?1 AND gen<?2"));
    if (!st) return st.error();
    qint64 removed = 0;
    auto done = inTransaction(
        [&]() -> DbStatus {
            for (const qint64 id : ids) {
                st->bind(1, id);
                st->bind(2, gen);
                const int rc = st->step();
                st->reset();
                if (rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("delete %1").arg(id));
                removed += _conn.changes();
            }
            return std::monostate{};
        },
        QStringLiteral("deleteIds"));
    // After a rollback nothing is deleted, so the count gathered so far is dropped with it.
    if (!done) return done.error();
    return removed;
}

// There is no offset: each call takes rows that are pending at that moment. With 250 pending and a
// limit of 100, successive calls give 100, 100, 50 and none, provided each batch is marked before
// the next call.
DbResult<std::vector<MediaDb::PendingMeta>> MediaDb::pendingMeta(int limit) {
    auto st = _conn.prepare(QStringLiteral("SELECT id, path, fmt FROM items WHERE meta_done=0 LIMIT ?"));
    if (!st) return st.error();
    st->bind(1, qint64{limit});
    std::vector<PendingMeta> rows;
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) {
        PendingMeta p{st->int64(0), st->text(1), std::nullopt};
        // NULL stays apart from an empty text, as in the row that was written.
        if (!st->isNull(2)) p.fmt = st->text(2);
        rows.push_back(std::move(p));
    }
    if (rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("pendingMeta"));
    return rows;
}

DbResult<QList<qint64>> MediaDb::orderedIds(const SortSpec& sort) {
    // Sort terms cannot be bound as parameters, so they become part of the SQL text. As that text
    // varies with the sort order, the statement is prepared anew instead of being kept in a slot.
    const QString sql = QStringLiteral("SELECT id FROM items ORDER BY ") + sort.orderBy();
    if (!_conn.isOpen()) return DbError{SQLITE_MISUSE, QStringLiteral("index is closed"), sql};
    auto st = _conn.prepare(sql);
    if (!st) return st.error();
    QList<qint64> ids;
    sqlite3_stmt* raw = st->get();
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) ids.append(sqlite3_column_int64(raw, 0));
    if (rc != SQLITE_DONE) return _conn.error(rc, sql);
    return ids;
}

DbResult<std::optional<MediaItem>> MediaDb::item(qint64 id) {
    if (auto r = prepared(_item, itemSql().constData()); !r) return r.error();
    _item.bind(1, id);
    std::optional<MediaItem> out;
    const int rc = _item.step();
    if (rc == SQLITE_ROW)
        out = itemFrom(_item);
    // Runs on every outcome, before the error return: a SELECT left unfinished keeps its read
    // transaction open, and with it an old snapshot of the WAL. The row has to be read before this
    // point.
    _item.reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("item %1").arg(id));
    return out;
}

// 130 ids take three queries, of 64, 64 and 2 ids. An id repeated within one chunk gives one item,
// but repeated in two chunks it gives two. If a query fails, the items collected so far are
// discarded.
DbResult<QList<MediaItem>> MediaDb::items(const QList<qint64>& ids) {
    QList<MediaItem> out;
    for (qsizetype from = 0; from < ids.size(); from += kItemsAtOnce) {
        if (auto r = prepared(_items, itemsSql().constData()); !r) return r.error();
        // The places past the last id stay NULL, which matches no row.
        for (int i = 0; i < kItemsAtOnce; ++i) {
            // Bindings survive a reset, so every place is written each time; otherwise a short
            // last chunk would return items of the chunk before it again.
            if (from + i < ids.size()) _items.bind(i + 1, ids[from + i]);
            else _items.bindNull(i + 1);
        }
        int rc;
        while ((rc = _items.step()) == SQLITE_ROW) out.append(itemFrom(_items));
        _items.reset();
        if (rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("items"));
    }
    return out;
}

DbResult<std::optional<qint64>> MediaDb::idForPath(const QString& path) {
    const QString sql = QStringLiteral("SELECT id FROM items WHERE path = ?1");
    if (!_conn.isOpen()) return DbError{SQLITE_MISUSE, QStringLiteral("index is closed"), sql};
    auto st = _conn.prepare(sql);
    if (!st) return st.error();
    // The column has SQLite's default collation, so the path must match the recorded one exactly,
    // case included.
    st->bind(1, path);
    std::optional<qint64> id;
    const int rc = st->step();
    if (rc == SQLITE_ROW) id = st->int64(0);
    else if (rc != SQLITE_DONE) return _conn.error(rc, sql);
    return id;
}

DbResult<QHash<QByteArray, MediaDb::IndexedFile>> MediaDb::filesInFolder(const QString& folder) {
    if (auto r = prepared(_folderRows, kFolderRowsSql); !r) return r.error();
    // The key must come from the same naturalKey() that upsertOne() stores, or no row would be
    // found.
    _folderRows.bind(1, naturalKey(folder));
    _folderRows.bind(2, folder);
    QHash<QByteArray, IndexedFile> files;
    int rc;
    const SqlStatement& st = _folderRows;
    while ((rc = _folderRows.step()) == SQLITE_ROW) {
        IndexedFile f;
        f.id = st.int64(0);
        // The views from utf8() end with the next step, so the texts are copied here and the name
        // below. The argument order must be that of matches(), which compares the pieces in
        // sequence.
        f.texts = joinTexts(st.utf8(2), st.utf8(3), st.utf8(4),
                            st.isNull(5) ? std::nullopt : std::optional<QByteArrayView>(st.utf8(5)));
        f.kind = static_cast<int>(st.int64(6));
        f.size = st.int64(7);
        f.mtime = st.int64(8);
        f.ctime = st.int64(9);
        f.ctimeEst = st.int64(10) != 0;
        files.insert(st.utf8(1).toByteArray(), std::move(f));
    }
    _folderRows.reset();
    if (rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("filesInFolder ") + folder);
    return files;
}

bool MediaDb::IndexedFile::matches(qint64 size_, qint64 mtime_, qint64 ctime_, bool ctimeEst_, int kind_,
                                   QByteArrayView path, QByteArrayView nameKey, QByteArrayView ext,
                                   std::optional<QByteArrayView> fmt) const {
    // The numbers are the cheap part and go first. The name is not compared here, since the caller
    // has already found this entry by it.
    if (size != size_ || mtime != mtime_ || ctime != ctime_ || ctimeEst != ctimeEst_ || kind != kind_) return false;
    // Piece by piece against path \0 name_key \0 ext \0 fmt (see joinTexts).
    const QByteArrayView none("\x01", 1);
    const QByteArrayView fmtText = fmt ? *fmt : none;
    // Besides rejecting early, this equality keeps every sliced() below within range.
    if (texts.size() != path.size() + nameKey.size() + ext.size() + fmtText.size() + 3) return false;
    qsizetype at = 0;
    for (const QByteArrayView piece : {path, nameKey, ext, fmtText}) {
        if (QByteArrayView(texts).sliced(at, piece.size()) != piece) return false;
        at += piece.size();
        // Steps over the separator behind a piece. With one byte in each of the four pieces the
        // size is 7, and the pieces start at 0, 2, 4 and 6; after the last one `at` is 7, so no
        // separator is expected.
        if (at < texts.size() && texts.at(at++) != '\0') return false;
    }
    return true;
}

// The result must equal naturalKey() byte for byte, because it is compared with stored keys. A
// change to either needs the same change in the other, or a rescan would take unchanged files for
// changed ones.
void MediaDb::nameKeyUtf8(QByteArrayView name, QByteArray& out) {
    out.truncate(0);
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = naturalKey(QString::fromUtf8(name)).toUtf8();
            return;
        }
    // naturalKey on ASCII: lower case, and each run of digits without its
    // leading zeros (one kept), behind its length in two digits.
    const qsizetype n = name.size();
    // "IMG_0012.jpg" becomes "img_0212.jpg": the run "0012" shrinks to "12" behind its length
    // "02". With the length in front, plain byte order is numeric order: "img_9" gives "img_019",
    // which sorts before "img_0210" from "img_10".
    for (qsizetype i = 0; i < n;) {
        const char c = name[i];
        if (c < '0' || c > '9') {
            out.append(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && name[j] >= '0' && name[j] <= '9') ++j;
        // Stopping at the last digit keeps one zero of a run made of zeros: "000" becomes "010",
        // length 1 and the digit 0.
        qsizetype start = i;
        while (start < j - 1 && name[start] == '0') ++start;
        // Capped so that the length always fits two digits; a run of 120 digits is written as "99"
        // followed by all 120.
        const qsizetype len = std::min<qsizetype>(j - start, 99);
        out.append(char('0' + len / 10)).append(char('0' + len % 10));
        out.append(name.sliced(start, j - start));
        i = j;
    }
}

// Converts the row and hands it to the other overload. `fmt` is a named variable because the
// optional holds only a view of its bytes; the other temporaries last until the call returns.
bool MediaDb::IndexedFile::matches(const MediaRow& row) const {
    const QByteArray fmt = row.fmt ? row.fmt->toUtf8() : QByteArray();
    return matches(row.size, row.mtime, row.ctime, row.ctimeEst, static_cast<int>(row.kind), row.path.toUtf8(),
                   naturalKey(row.name).toUtf8(), row.ext.toUtf8(),
                   row.fmt ? std::optional<QByteArrayView>(fmt) : std::nullopt);
}

}  // namespace tovalin
