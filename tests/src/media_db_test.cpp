/*
 * Tests MediaDb on real SQLite files in a temporary folder. Rows go in through upsertBatch() under
 * a generation number and come back as ids, items or files still waiting for their date. dump()
 * and queryInt() look at the same file through a connection of their own, so they see what was
 * committed and not what MediaDb says of itself. The last tests damage or block the index and its
 * -wal and -shm companions, which must be moved aside together or stay where they are.
 */
#include "src/media_db.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tovalin {
namespace {

// Builds the row of a JPEG below /src; photo("a.jpg", 1, 2, "x") has the path /src/x/a.jpg. The
// change time is always five above mtime, so a mix-up of the two columns shows: mtime 2000 goes
// with ctime 2005.
MediaRow photo(const QString& name, qint64 size = 100, qint64 mtime = 1000, const QString& folder = QString()) {
    const QString path = QStringLiteral("/src/") + (folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
    return MediaRow{path, name, folder, QStringLiteral("jpg"), MediaKind::image, QStringLiteral("jpeg"), size,
                    mtime, mtime + 5, false};
}

// The whole table as text, for comparing two indexes column by column.
QStringList dump(const QString& dbPath) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM items ORDER BY id", -1, &st, nullptr);
    QStringList rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // SQLite gives a null pointer for NULL, written out here as a word so that it differs
            // from an empty text. A date that was never set shows as NULL, an empty folder as
            // nothing between two bars.
            const auto* t = sqlite3_column_text(st, i);
            cols << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QStringLiteral("NULL"));
        }
        rows << cols.join(QLatin1Char('|'));
    }
    // The statement has to go first: sqlite3_close() refuses to close a connection that still has
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

qint64 queryInt(MediaDb&, const QString& dbPath, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dbPath).constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // Minus one stands for a query that gave no row. The counts and versions asked for here are
    // never negative, so it cannot pass for an answer.
    const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

class MediaDbTest : public ::testing::Test {
protected:
    QString dbPath() const { return dir.filePath(QStringLiteral("index_1.sqlite")); }
    MediaDb openDb() {
        auto db = MediaDb::open(dbPath());
        EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().toString().toStdString());
        return std::move(db).value();
    }
    QTemporaryDir dir;
};

TEST_F(MediaDbTest, NewFileHasTheSchemaInWalMode) {
    MediaDb db = openDb();
    EXPECT_EQ(queryInt(db, dbPath(), "PRAGMA user_version"), 2);
    // The prefix leaves out the indexes SQLite makes by itself for unique columns, whose names
    // start with sqlite_autoindex_.
    EXPECT_EQ(queryInt(db, dbPath(), "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'ix_%'"), 7);
    EXPECT_EQ(queryInt(db, dbPath(), "SELECT COUNT(*) FROM items"), 0);
    // SQLite keeps this file beside the database while a connection in WAL mode is open, so db
    // must still be alive here.
    EXPECT_TRUE(QFile::exists(dbPath() + QStringLiteral("-wal")));
    // Without rows the numbering starts at 1; GenerationsOrdersAndItems shows that rows of
    // generation 1 lead to 2.
    EXPECT_EQ(*db.nextGeneration(), 1);
    EXPECT_TRUE(db.pendingMeta(0)->empty());
}

TEST_F(MediaDbTest, OtherSchemaVersionIsDroppedAndRebuilt) {
    {
        sqlite3* raw = nullptr;
        sqlite3_open(QFile::encodeName(dbPath()).constData(), &raw);
        // The old table has the right name but only one column. If open() merely added what is
        // missing, this table would stay and the upsert at the end would fail on the columns it
        // lacks.
        sqlite3_exec(raw, "CREATE TABLE items(path TEXT); INSERT INTO items VALUES('old'); PRAGMA user_version=1",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    MediaDb db = openDb();
    EXPECT_EQ(queryInt(db, dbPath(), "PRAGMA user_version"), 2);
    EXPECT_EQ(queryInt(db, dbPath(), "SELECT COUNT(*) FROM items"), 0);
    ASSERT_TRUE(db.upsertBatch({photo("a.jpg")}, 1).ok());
}

TEST_F(MediaDbTest, UpsertKeepsTheDateOnlyForAnUnchangedFile) {
    MediaDb db = openDb();
    ASSERT_TRUE(db.upsertBatch({photo("same.jpg"), photo("newer.jpg"), photo("bigger.jpg")}, 1).ok());
    const auto pending = *db.pendingMeta(10);
    ASSERT_EQ(pending.size(), 3u);
    std::vector<MediaDb::TakenPair> dated;
    // All three files get the same date, so after the next upsert the rows that still hold 42 are
    // those taken as unchanged.
    for (const auto& p : pending) dated.emplace_back(p.id, qint64{42});
    ASSERT_TRUE(db.setTakenBatch(dated).ok());
    EXPECT_TRUE(db.pendingMeta(10)->empty());

    MediaRow same = photo("same.jpg");
    same.ctime = 9;  // a change time alone does not make the file new
    // same.jpg keeps its size and mtime, newer.jpg goes from mtime 1000 to 2000, and bigger.jpg
    // from 100 to 101 bytes. Either of the last two changes means new content, so the stored date
    // must go and the file must be read for its date again.
    ASSERT_TRUE(db.upsertBatch({same, photo("newer.jpg", 100, 2000), photo("bigger.jpg", 101)}, 2).ok());
    const QStringList rows = dump(dbPath());
    // id|path|name|name_key|folder|folder_key|ext|kind|fmt|size|mtime|ctime|ctime_est|taken|meta_done|gen
    ASSERT_EQ(rows.size(), 3);
    // The date 42 and the done mark stay, while ctime 9 and generation 2 are written. The id is 1
    // as before, since an upsert finds its row by path.
    EXPECT_EQ(rows[0], QStringLiteral("1|/src/same.jpg|same.jpg|same.jpg|||jpg|0|jpeg|100|1000|9|0|42|1|2"));
    EXPECT_EQ(rows[1], QStringLiteral("2|/src/newer.jpg|newer.jpg|newer.jpg|||jpg|0|jpeg|100|2000|2005|0|NULL|0|2"));
    EXPECT_EQ(rows[2], QStringLiteral("3|/src/bigger.jpg|bigger.jpg|bigger.jpg|||jpg|0|jpeg|101|1000|1005|0|NULL|0|2"));
}

TEST_F(MediaDbTest, DeleteIdsSparesRowsWrittenInTheCurrentGeneration) {
    MediaDb db = openDb();
    ASSERT_TRUE(db.upsertBatch({photo("a.jpg"), photo("b.jpg"), photo("c.jpg"), photo("d.jpg")}, 1).ok());
    EXPECT_EQ(*db.allIds(), (std::vector<qint64>{1, 2, 3, 4}));
    // Generation 2 rewrites c.jpg: a scan that did not know it by id still
    // wrote it, so it stays even when listed.
    ASSERT_TRUE(db.upsertBatch({photo("c.jpg", 200)}, 2).ok());
    EXPECT_EQ(*db.deleteIds({2, 3, 4, 99}, 2), 2) << "b and d go; c was written now; 99 never was";
    EXPECT_EQ(*db.allIds(), (std::vector<qint64>{1, 3}));
    // An empty list is a valid request that deletes nothing, not an error.
    EXPECT_EQ(*db.deleteIds({}, 2), 0);
    db.close();
    // After close() a call answers with an error result and does not touch the closed connection.
    EXPECT_FALSE(db.allIds().ok());
}

TEST_F(MediaDbTest, AnyDifferenceInAStoredColumnMeansAFullUpsert) {
    MediaDb db = openDb();
    // The numbers 10, 20 and 30 all differ, so a comparison that takes the wrong pair of columns
    // cannot match by chance.
    const MediaRow base{"/src/x/IMG 7.HEIC", "IMG 7.HEIC", "x", "heic", MediaKind::image, "heic", 10, 20, 30, false};
    ASSERT_TRUE(db.upsertBatch({base, MediaRow{"/src/x/clip.ts", "clip.ts", "x", "ts", MediaKind::unsupported,
                                               std::nullopt, 1, 2, 3, true}},
                               1)
                    .ok());
    const auto files = *db.filesInFolder(QStringLiteral("x"));
    ASSERT_EQ(files.size(), 2);
    // Files are looked up by the bytes of their name as stored, with its capitals and its space,
    // and not by the sort key.
    const auto& stored = files.value(QByteArray("IMG 7.HEIC"));
    EXPECT_TRUE(stored.matches(base));
    struct Case {
        const char* trap;
        std::function<void(MediaRow&)> change;
    } cases[] = {
        {"size", [](MediaRow& r) { r.size = 11; }},
        {"mtime", [](MediaRow& r) { r.mtime = 21; }},
        {"ctime", [](MediaRow& r) { r.ctime = 31; }},
        {"ctime estimate", [](MediaRow& r) { r.ctimeEst = true; }},
        {"kind", [](MediaRow& r) { r.kind = MediaKind::video; }},
        {"fmt", [](MediaRow& r) { r.fmt = QStringLiteral("heif"); }},
        {"fmt gone", [](MediaRow& r) { r.fmt.reset(); }},
        {"ext", [](MediaRow& r) { r.ext = QStringLiteral("hif"); }},
        {"path", [](MediaRow& r) { r.path = QStringLiteral("/other/x/IMG 7.HEIC"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        // Each case starts from base again, so exactly one member differs and a column that
        // matches() overlooks is named by the trace.
        MediaRow changed = base;
        c.change(changed);
        EXPECT_FALSE(stored.matches(changed));
    }
    // The counterpart to the case where the format goes away: a missing format must match a
    // missing one, or this file would count as changed in each scan.
    const MediaRow ts{"/src/x/clip.ts", "clip.ts", "x", "ts", MediaKind::unsupported, std::nullopt, 1, 2, 3, true};
    EXPECT_TRUE(files.value(QByteArray("clip.ts")).matches(ts));
}

// A name can be turned into its sort key from a QString or straight from UTF-8 bytes. Both ways
// must agree to the byte, or the place of a file in the order would depend on the way its key was
// made.
TEST(MediaDbNameKey, TheBytesRouteGivesNaturalKeysOwn) {
    // Covers zeros in front of numbers and numbers of zeros alone, an empty name, digits too many
    // for any integer type, and letters outside ASCII.
    const char* const names[] = {"IMG_0042.JPG", "a", "", "007", "0", "00", "x0y00z000", "Trip 12/IMG 3.heic",
                                 "ABCxyz-_.~", "9999999999999999999999999999999999999999999999999999999999999999999999"
                                 "9999999999999999999999999999999999999999.png",
                                 "caf\xC3\xA9 12.jpg", "\xC3\x84rger 01.JPG"};
    // One buffer serves all names, so a key must replace what was there: the empty name comes
    // right after "a" and would show a leftover.
    QByteArray key;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        MediaDb::nameKeyUtf8(QByteArrayView(name), key);
        EXPECT_EQ(key, naturalKey(QString::fromUtf8(name)).toUtf8());
    }
}

TEST_F(MediaDbTest, FailingBatchIsRolledBackWhole) {
    MediaDb db = openDb();
    ASSERT_TRUE(db.upsertBatch({photo("kept.jpg")}, 1).ok());
    {
        sqlite3* raw = nullptr;
        sqlite3_open(QFile::encodeName(dbPath()).constData(), &raw);
        sqlite3_exec(raw,
                     "CREATE TRIGGER boom BEFORE INSERT ON items WHEN NEW.name='boom.jpg' "
                     "BEGIN SELECT RAISE(ABORT, 'boom'); END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    // The trigger exists on the file; a fresh connection sees it.
    db.close();
    db = openDb();
    const auto r = db.upsertBatch({photo("a.jpg"), photo("boom.jpg"), photo("c.jpg")}, 2);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.contains(QStringLiteral("boom")));
    // Only kept.jpg is left. The trigger stops the second of three rows, when a.jpg has already
    // been inserted, so a.jpg must go with the rollback.
    EXPECT_EQ(dump(dbPath()).size(), 1);
    // The connection is usable afterwards.
    EXPECT_TRUE(db.upsertBatch({photo("a.jpg")}, 2).ok());
}

TEST_F(MediaDbTest, GenerationsOrdersAndItems) {
    MediaDb db = openDb();
    // A new table hands out ids in batch order: img10.jpg is 1, img2.jpg is 2 and gone.jpg is 3.
    ASSERT_TRUE(db.upsertBatch({photo("img10.jpg", 3), photo("img2.jpg", 1), photo("gone.jpg", 2)}, 1).ok());
    EXPECT_EQ(*db.nextGeneration(), 2);
    // gone.jpg is left out and so keeps generation 1, which is what deleteOlderThan(2) goes by.
    ASSERT_TRUE(db.upsertBatch({photo("img10.jpg", 3), photo("img2.jpg", 1)}, 2).ok());
    EXPECT_EQ(*db.deleteOlderThan(2), 1);
    // Numbers inside names count as numbers: 2 comes before 10, while a comparison letter by
    // letter would put img10.jpg first.
    EXPECT_EQ(*db.orderedIds(SortSpec{SortField::name, false, 1}), (QList<qint64>{2, 1}));
    EXPECT_EQ(*db.orderedIds(SortSpec{SortField::size, true, 1}), (QList<qint64>{1, 2}));

    // tvl_rand is registered on this connection; descending reverses it.
    const auto asc = *db.orderedIds(SortSpec{SortField::random, false, 7});
    auto desc = *db.orderedIds(SortSpec{SortField::random, true, 7});
    std::reverse(desc.begin(), desc.end());
    EXPECT_EQ(asc, desc);

    const auto item = *db.item(2);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, (MediaItem{2, "/src/img2.jpg", "img2.jpg", "", "jpg", 1}));
    // An unknown id is a good result without an item, unlike the error that comes after close().
    EXPECT_FALSE(db.item(3)->has_value());
    db.close();
    EXPECT_FALSE(db.orderedIds(SortSpec{}).ok());
}

TEST_F(MediaDbTest, ItemsReadTogetherSpanQueriesAndLeaveOutGoneIds) {
    MediaDb db = openDb();
    // More than one query's worth, so that the second query's unused places
    // are left empty.
    constexpr int kCount = MediaDb::kItemsAtOnce + 7;
    std::vector<MediaRow> rows;
    for (int i = 0; i < kCount; ++i) rows.push_back(photo(QStringLiteral("p%1.jpg").arg(i), i));
    ASSERT_TRUE(db.upsertBatch(rows, 1).ok());
    const QList<qint64> all = *db.orderedIds(SortSpec{SortField::name, false, 1});
    ASSERT_EQ(all.size(), kCount);

    QList<qint64> asked = all;
    // Put near the front, so the gone id leaves its gap inside a full query and not among the
    // unused places of the last one.
    asked.insert(3, 999999);  // not in the index
    const QList<MediaItem> got = *db.items(asked);
    ASSERT_EQ(got.size(), kCount);
    // The first star opens the result, the second the optional item inside it; reading one at a
    // time and reading together must give equal items.
    for (const MediaItem& item : got) EXPECT_EQ(item, **db.item(item.id));
    QList<qint64> ids;
    for (const MediaItem& item : got) ids.append(item.id);
    // The order in which items() returns is not part of what is tested, so both lists are sorted
    // before they are compared.
    std::sort(ids.begin(), ids.end());
    QList<qint64> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted) << "each asked id once";

    EXPECT_TRUE(db.items({})->isEmpty());
    db.close();
    EXPECT_FALSE(db.items(all).ok());
}

TEST_F(MediaDbTest, FileThatIsNotADatabaseIsMovedAsideAndRebuilt) {
    const QByteArray junk(8192, 'x');
    test::writeFile(dbPath(), junk);
    MediaDb db = openDb();
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(db.upsertBatch({photo("a.jpg")}, 1).ok());
    // The end of the name depends on the time of the move, hence the pattern.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("index_1.sqlite.broken-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(',').toStdString();
    QFile moved(dir.filePath(aside[0]));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The old file must survive whole: it is renamed, neither emptied nor written over.
    EXPECT_EQ(moved.readAll(), junk);
}

// The three files of a broken index, each with its own bytes.
void writeBrokenIndex(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) test::writeFile(path + suffix, QByteArray("bytes of") + suffix);
}

// Takes the path of the main file, so it also serves to check a finished move, when the three
// files must be found together under the new name.
void expectBrokenIndexInPlace(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile f(path + suffix);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "lost " << suffix;
        EXPECT_EQ(f.readAll(), QByteArray("bytes of") + suffix);
    }
}

TEST_F(MediaDbTest, MoveAsideThatFailsPartWayPutsEveryFileBack) {
    // A non-empty folder under a target name makes that rename fail, root or not.
    for (const char* blocked : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(std::string("blocked: main") + blocked);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("index_1.sqlite"));
        const QString to = path + QStringLiteral(".broken-x");
        writeBrokenIndex(path);
        // Writing keep creates the folder that blocks the rename. In the round for -wal, the
        // target ending in .broken-x-wal is a folder, and the other two targets are free.
        test::writeFile(to + blocked + QStringLiteral("/keep"), "not ours");

        const DbStatus moved = MediaDb::moveAsideTo(path, to);
        ASSERT_FALSE(moved.ok());
        // The index may be broken, but this error is about the move, and a caller must be able to
        // tell the two apart.
        EXPECT_FALSE(moved.error().isCorrupt());
        expectBrokenIndexInPlace(path);
        // Files that had already moved when the rename failed must be back, so no target but the
        // blocked one may exist.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            if (QByteArray(suffix) != blocked) {
                EXPECT_FALSE(QFileInfo::exists(to + suffix)) << "left at " << suffix;
            }
        }
        EXPECT_TRUE(QFileInfo::exists(to + blocked + QStringLiteral("/keep")));
    }
}

TEST_F(MediaDbTest, MoveAsideTakesANameFreeForAllThreeFiles) {
    writeBrokenIndex(dbPath());
    const QDateTime now(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QString first = dbPath() + QStringLiteral(".broken-20240102-030405");
    // A companion left by an earlier move in the same second.
    test::writeFile(first + QStringLiteral("-wal"), "earlier");

    const auto moved = MediaDb::moveAside(dbPath(), now);
    ASSERT_TRUE(moved.ok()) << moved.error().toString().toStdString();
    // Only the -wal name was taken, yet the whole set goes to the next number. SQLite finds the
    // companions by the name of the main file, so a main file under the first name would be paired
    // with a foreign -wal.
    EXPECT_EQ(*moved, first + QStringLiteral("-2"));
    expectBrokenIndexInPlace(*moved);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(QFileInfo::exists(dbPath() + suffix)) << suffix;
    QFile earlier(first + QStringLiteral("-wal"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));
}

TEST_F(MediaDbTest, UncreatableFileIsAnErrorNotACrash) {
    // A plain file is used as a folder in the path below, so SQLite cannot create the index there.
    // Nothing is damaged, so the error must not count as corruption.
    test::writeFile(dir.filePath(QStringLiteral("file")), "x");
    const auto db = MediaDb::open(dir.filePath(QStringLiteral("file/index.sqlite")));
    ASSERT_FALSE(db.ok());
    EXPECT_FALSE(db.error().isCorrupt());
}

}  // namespace
}  // namespace tovalin
