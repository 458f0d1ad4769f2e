/*
 * Keeps the tags of audio files in an SQLite table, so that they can be looked up by path. open()
 * prepares the file through setup() and replaces a corrupt one once; load() and find() read rows
 * through the shared takeRow(), and update() writes in one transaction. The column order of
 * kCreate, kColumns, takeRow() and the bind calls in update() must agree, since values are matched
 * by position.
 */
#include "src/music/music_index.h"

#include "src/media_db.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace tovalin {

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS music_tracks("
    " path TEXT PRIMARY KEY NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
    " title TEXT NOT NULL, artist TEXT NOT NULL, album TEXT NOT NULL, album_artist TEXT NOT NULL,"
    " genre TEXT NOT NULL, track INTEGER NOT NULL, disc INTEGER NOT NULL, year INTEGER NOT NULL"
    ") WITHOUT ROWID";

}  // namespace

DbResult<MusicIndex> MusicIndex::open(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Runs at most twice: a corrupt file is moved aside and the open repeated, while a second
    // failure, or one that is not corruption, is returned.
    for (int attempt = 0;; ++attempt) {
        DbError failure;
        if (auto conn = SqlConnection::open(path)) {
            // Both the index and the connection go out of scope before moveAside() below, so this
            // code no longer holds the file open when it is moved.
            MusicIndex index(std::move(*conn));
            auto ready = index.setup();
            if (ready) return index;
            failure = ready.error();
        } else {
            failure = conn.error();
        }
        if (!failure.isCorrupt() || attempt > 0) return failure;
        const auto aside = MediaDb::moveAside(path);
        if (!aside) return aside.error();
        qDebug().noquote() << "TVLN music index" << path << "is not a usable database (" + failure.toString() +
                                                                "); moved it to" << *aside << "and building a fresh one";
    }
}

DbStatus MusicIndex::setup() {
    // Set first, so that the statements below already wait up to 10 seconds for another
    // connection's lock.
    sqlite3_busy_timeout(_conn.handle(), 10000);
    if (auto r = _conn.exec("PRAGMA journal_mode=WAL"); !r) return r.error();
    // With WAL, a power cut can lose the latest commits but does not damage the file; lost rows
    // can be read again from the audio files.
    if (auto r = _conn.exec("PRAGMA synchronous=NORMAL"); !r) return r.error();
    const auto version = _conn.queryInt("PRAGMA user_version");
    if (!version) return version.error();
    // A new file reports version 0, so it also passes here; the DROP then finds nothing.
    if (*version != kSchemaVersion) {
        // Another layout: the rows are only a cache of the files' tags.
        if (auto r = _conn.exec("DROP TABLE IF EXISTS music_tracks"); !r) return r.error();
    }
    if (auto r = _conn.exec(kCreate); !r) return r.error();
    if (*version != kSchemaVersion) {
        const QByteArray set = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
        if (auto r = _conn.exec(set.constData()); !r) return r.error();
    }
    // Reading every row proves the file is whole before the scan relies on it.
    if (auto r = _conn.queryInt("SELECT count(*) FROM music_tracks"); !r) return r.error();
    return std::monostate{};
}

namespace {

constexpr auto kColumns = "SELECT path, size, mtime, title, artist, album, album_artist, genre, track, disc, year"
                          " FROM music_tracks";

// The row `st` stands on, into `out`. UTF-8 read straight from the page:
// SQLite need not convert, and most tag texts are empty or ASCII, which Qt
// decodes fastest.
void takeRow(const SqlStatement& st, QHash<QString, MusicIndex::Entry>& out) {
    // The view points into SQLite's memory and ends with the next step or reset, so the text is
    // copied into a QString here.
    const auto text = [&st](int column) {
        const QByteArrayView bytes = st.utf8(column);
        return bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
    };
    MusicIndex::Entry e;
    e.size = st.int64(1);
    e.mtimeMs = st.int64(2);
    e.tags.title = text(3);
    e.tags.artist = text(4);
    e.tags.album = text(5);
    e.tags.albumArtist = text(6);
    e.tags.genre = text(7);
    e.tags.track = int(st.int64(8));
    e.tags.disc = int(st.int64(9));
    e.tags.year = int(st.int64(10));
    out.insert(text(0), std::move(e));
}

}  // namespace

DbResult<QHash<QString, MusicIndex::Entry>> MusicIndex::load() {
    auto st = _conn.prepare(QString::fromLatin1(kColumns));
    if (!st) return st.error();
    QHash<QString, Entry> out;
    // The count only sizes the hash; if it fails, loading goes on without it.
    if (const auto rows = _conn.queryInt("SELECT count(*) FROM music_tracks")) out.reserve(*rows);
    for (;;) {
        const int rc = st->step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return _conn.error(rc, QStringLiteral("load music index"));
        takeRow(*st, out);
    }
    return out;
}

// Runs one prepared lookup per path. A path without a row gives SQLITE_DONE and is simply absent
// from the result.
DbResult<QHash<QString, MusicIndex::Entry>> MusicIndex::find(const QStringList& paths) {
    QHash<QString, Entry> out;
    if (paths.isEmpty()) return out;
    auto st = _conn.prepare(QString::fromLatin1(kColumns) + QStringLiteral(" WHERE path = ?"));
    if (!st) return st.error();
    for (const QString& path : paths) {
        st->bind(1, path);
        const int rc = st->step();
        if (rc == SQLITE_ROW) takeRow(*st, out);
        // SQLite refuses to bind to a statement that has not been reset. The row must be taken
        // before this, and `rc` keeps the outcome for the check below.
        st->reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return _conn.error(rc, QStringLiteral("look up music index"));
    }
    return out;
}

DbStatus MusicIndex::update(const std::vector<std::pair<QString, Entry>>& changed, const QStringList& gone) {
    if (changed.empty() && gone.isEmpty()) return std::monostate{};
    // Takes the write lock at the start, so waiting for another scan happens here and not halfway
    // through the writes.
    if (auto r = _conn.exec("BEGIN IMMEDIATE"); !r) return r.error();
    // Undoes the whole batch and returns the first error; the result of the rollback itself is
    // dropped so as not to hide it.
    const auto fail = [this](const DbError& e) -> DbStatus {
        (void)_conn.exec("ROLLBACK");
        return e;
    };
    {
        // Replaces the row when the path is already there. The inner block ends both statements
        // before the COMMIT.
        auto put = _conn.prepare(QStringLiteral("INSERT OR REPLACE INTO music_tracks VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
        if (!put) return fail(put.error());
        for (const auto& [path, e] : changed) {
            put->bind(1, path);
            put->bind(2, e.size);
            put->bind(3, e.mtimeMs);
            put->bind(4, e.tags.title);
            put->bind(5, e.tags.artist);
            put->bind(6, e.tags.album);
            put->bind(7, e.tags.albumArtist);
            put->bind(8, e.tags.genre);
            put->bind(9, qint64(e.tags.track));
            put->bind(10, qint64(e.tags.disc));
            put->bind(11, qint64(e.tags.year));
            const int rc = put->step();
            put->reset();
            if (rc != SQLITE_DONE) return fail(_conn.error(rc, QStringLiteral("write music index")));
        }
        auto drop = _conn.prepare(QStringLiteral("DELETE FROM music_tracks WHERE path = ?"));
        if (!drop) return fail(drop.error());
        // Deletes run after the writes, so a path in both lists ends up without a row.
        for (const QString& path : gone) {
            drop->bind(1, path);
            const int rc = drop->step();
            drop->reset();
            if (rc != SQLITE_DONE) return fail(_conn.error(rc, QStringLiteral("prune music index")));
        }
    }
    // A COMMIT that fails because the database is busy leaves the transaction open, so this too
    // goes through the rollback.
    if (auto r = _conn.exec("COMMIT"); !r) return fail(r.error());
    return std::monostate{};
}

}  // namespace tovalin
