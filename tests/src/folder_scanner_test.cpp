/*
 * Runs the folder scanner over real files in a temporary folder and checks what it leaves behind:
 * the events it sends, the statistics it returns and the rows in the SQLite index. Most tests lay
 * out files, call scan() and compare. A second scan() in the same test works on the same index and
 * is therefore a rescan. The rows are read with plain SQL, separately from the scanner's own
 * connection, and the index lives outside the scanned folder so that it is never part of the walk.
 */
#include "src/folder_scanner.h"
#include "src/media_db.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {
namespace {

// A JPEG holding only an Exif DateTimeOriginal: IFD0 points to the Exif IFD,
// whose one entry is the 20-byte date text.
QByteArray datedJpeg() {
    // Each IFD takes 2 bytes of count, 12 for its one entry and 4 for the next-IFD offset, 18 in
    // all. That gives 8 + 18 = 26 (0x1a) for the Exif IFD and 26 + 18 = 44 (0x2c) for the text.
    // Adding an entry shifts both offsets.
    QByteArray tiff = QByteArray::fromHex(
        "49492a0008000000"          // II, 42, IFD0 at 8
        "0100" "6987" "0400" "01000000" "1a000000" "00000000"  // ExifIFD pointer -> 26
        "0100" "0390" "0200" "14000000" "2c000000" "00000000"); // DateTimeOriginal, ASCII, 20 at 44
    tiff += QByteArray("2021:06:15 10:20:30\0", 20);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const int len = app1.size() + 2;
    return QByteArray::fromHex("ffd8ffe1") + char(len >> 8) + char(len & 0xff) + app1 + QByteArray::fromHex("ffd9");
}

// The outcome of one scan: the events in the order they were sent, and either stats or an error
// text, depending on whether runScan() succeeded.
struct Scanned {
    std::vector<QVariantMap> events;
    std::optional<ScanStats> stats;
    QString error;

    QStringList types() const {
        QStringList t;
        for (const auto& e : events) t << e.value("type").toString();
        return t;
    }
    // Searches from the back, since progress is sent more than once. With no match the map is
    // empty and its values read as 0, false or null, so check types() first where those are the
    // expected values.
    QVariantMap last(const QString& type) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->value("type") == type) return *it;
        return {};
    }
};

class FolderScannerTest : public ::testing::Test {
protected:
    QString src(const QString& rel = QString()) const { return rel.isEmpty() ? root.path() : root.filePath(rel); }
    QString dbPath() const { return data.filePath(QStringLiteral("index.sqlite")); }
    // The default content is no valid media, which is enough where only the name counts: such a
    // file is indexed but gets no date.
    void file(const QString& rel, const QByteArray& bytes = "x") { test::writeFile(src(rel), bytes); }

    // Runs the scan on the calling thread, so the callback can fill out without a lock and every
    // event is in place on return.
    Scanned scan(const QString& at = QString()) {
        Scanned out;
        std::atomic<bool> stop{false};
        auto r = runScan(dbPath(), at.isEmpty() ? src() : at,
                         [&](const QVariantMap& e) { out.events.push_back(e); }, stop);
        if (r)
            out.stats = *r;
        else
            out.error = r.error().toString();
        return out;
    }

    // path|folder|kind|fmt|taken-known in id order.
    QStringList rows() const {
        // Without an items table the prepare fails and leaves st null; stepping a null statement
        // returns no row, so the result is an empty list.
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(dbPath()).constData(), &db);
        sqlite3_stmt* st = nullptr;
        // Ordering by id shows the order in which rows were first inserted, which on a first scan
        // is the order of the walk. IFNULL makes a missing fmt visible as "-".
        sqlite3_prepare_v2(db, "SELECT path, folder, kind, IFNULL(fmt,'-'), taken IS NOT NULL FROM items ORDER BY id",
                           -1, &st, nullptr);
        QStringList out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cols;
            for (int i = 0; i < 5; ++i) cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            // The extra 1 removes the slash after the root, leaving a path relative to it.
            cols[0] = cols[0].mid(src().size() + 1);
            out << cols.join('|');
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Collects the paths of all entries, hidden ones included, and sorts them because the iterator
    // promises no order. Comparing two listings shows files added, removed or renamed, not changed
    // contents.
    QStringList listing() const {
        QStringList all;
        QDirIterator it(src(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next();
        all.sort();
        return all;
    }

    QTemporaryDir root;
    QTemporaryDir data;
};

TEST_F(FolderScannerTest, WalksInPathOrderRootFilesFirstAndLeavesTheSourceAlone) {
    file("c.jpg", datedJpeg());
    file("a/1.jpg");
    file("a/b/2.JPG");
    file("x.psd");
    file("notes.txt");
    file(".DS_Store");
    file(".git/objects/3.jpg");
    file("B/4.mp4");  // upper case sorts before lower case
    const QStringList before = listing();

    const Scanned s = scan();
    ASSERT_TRUE(s.stats) << s.error.toStdString();
    // A folder's own files come before its subfolders, so x.psd precedes B/4.mp4. The .psd is
    // indexed with kind 2 and no fmt.
    EXPECT_EQ(rows(), (QStringList{"c.jpg||0|jpeg|1", "x.psd||2|-|0", "B/4.mp4|B|1|mp4|0", "a/1.jpg|a|0|jpeg|0",
                                   "a/b/2.JPG|a/b|0|jpeg|0"}));
    EXPECT_EQ(s.stats->found, 5);
    EXPECT_EQ(s.stats->skipped, 2);  // notes.txt, .DS_Store
    EXPECT_EQ(s.stats->dirs, 4);     // root, B, a, a/b; .git is never entered
    EXPECT_EQ(s.stats->metaFilled, 1);
    // The first progress covers c.jpg alone, the second the other four files. A meta event appears
    // because one date was filled.
    EXPECT_EQ(s.types(), (QStringList{"progress", "first", "progress", "walkDone", "meta", "metaDone"}));
    const QVariantMap first = s.last("first");
    EXPECT_EQ(first.value("found").toInt(), 1);
    EXPECT_FALSE(first.value("firstItemMs").isNull());
    EXPECT_EQ(first.size(), 11);  // type and the ten counters
    EXPECT_EQ(listing(), before);
}

TEST_F(FolderScannerTest, EmptyAndMissingRoots) {
    struct Case {
        const char* trap;
        QString root;
        QStringList types;
        bool unreadable;
    } cases[] = {
        {"empty root", src("empty"), {"progress", "walkDone", "metaDone"}, false},
        {"missing root", src("nope"), {"progress", "walkDone"}, true},
        {"root is a file", src("f.jpg"), {"progress", "walkDone"}, true},
    };
    // The table above only built path strings, so the folder and the file can still be created
    // here; "nope" stays missing.
    QDir().mkpath(src("empty"));
    file("f.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        const Scanned s = scan(c.root);
        ASSERT_TRUE(s.stats) << s.error.toStdString();
        // An unreadable root stops after walkDone, while an empty but readable one goes on to
        // metaDone.
        EXPECT_EQ(s.types(), c.types);
        const QVariantMap done = s.last("walkDone");
        EXPECT_EQ(done.value("found").toInt(), 0);
        EXPECT_EQ(done.value("rootUnreadable").toBool(), c.unreadable);
        EXPECT_EQ(done.value("dirErrors").toInt(), c.unreadable ? 1 : 0);
        EXPECT_TRUE(done.value("firstItemMs").isNull());
    }
}

TEST_F(FolderScannerTest, FirstFileAloneThenBatchesOfAtMost400) {
    for (int i = 0; i < 1000; ++i) file(QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    const Scanned s = scan();
    ASSERT_TRUE(s.stats);
    std::vector<int> flushed;
    for (const auto& e : s.events)
        if (e.value("type") == "progress") flushed.push_back(e.value("found").toInt());
    // With one file first and at most 400 per batch, 1000 files need at least four reports, such
    // as 1, 401, 801 and 1000. Smaller batches are allowed, so the count has no upper limit.
    ASSERT_GE(flushed.size(), 4u);
    EXPECT_EQ(flushed.front(), 1);
    EXPECT_EQ(flushed.back(), 1000);
    for (std::size_t i = 1; i < flushed.size(); ++i) EXPECT_LE(flushed[i] - flushed[i - 1], 400);
    EXPECT_EQ(rows().size(), 1000);
}

TEST_F(FolderScannerTest, ReaderSeesOnlyWholeBatchesWhileTheScannerWrites) {
    // Spreads the files over ten folders of 300, d0 to d9, so batches also cross folder borders.
    for (int i = 0; i < 3000; ++i) file(QStringLiteral("d%1/p%2.jpg").arg(i / 300).arg(i));
    auto reader = MediaDb::open(dbPath());
    ASSERT_TRUE(reader.ok());
    std::mutex mutex;
    // Zero is a valid sight too: the reader may look before the first batch is committed.
    std::set<qsizetype> flushed{0};
    std::atomic<bool> finished{false};
    bool scanOk = false;
    std::thread worker([&] {
        std::atomic<bool> stop{false};
        auto r = runScan(dbPath(), src(), [&](const QVariantMap& e) {
            if (e.value("type") != "progress") return;
            std::lock_guard lock(mutex);
            flushed.insert(e.value("found").toInt());
        }, stop);
        scanOk = r.ok();
        finished = true;
    });
    // Only collected here and judged after the join, because the reader can see a batch before its
    // progress event has put the count into flushed.
    std::vector<qsizetype> seen;
    bool readOk = true;
    while (!finished && readOk) {
        auto ids = reader->orderedIds(SortSpec{SortField::name, false, 1});
        readOk = ids.ok();
        if (readOk) seen.push_back(ids->size());
    }
    // Joined before any assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the program.
    worker.join();
    ASSERT_TRUE(scanOk);
    ASSERT_TRUE(readOk);
    for (qsizetype n : seen) EXPECT_TRUE(flushed.count(n)) << n << " rows is not a batch boundary";
    EXPECT_EQ(reader->orderedIds(SortSpec{})->size(), 3000);
}

TEST_F(FolderScannerTest, HostileEntriesAreSkippedOrCountedNeverFollowedForever) {
    file("a/1.jpg");
    file("a/b/2.jpg");
    // A link back to an ancestor, a link to a sibling folder (visited once),
    // a FIFO and a socket-like special file with media names, a broken link,
    // a name that is not UTF-8, and a link to a file.
    ASSERT_EQ(::symlink("..", QFile::encodeName(src("a/b/up")).constData()), 0);
    // Sorted by name, z comes after a, so its target has already been walked and adds no rows of
    // its own.
    ASSERT_EQ(::symlink(QFile::encodeName(src("a")).constData(), QFile::encodeName(src("z")).constData()), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the scanner has to sort it out
    // by file type, whatever its name says.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src("pipe.jpg")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/nonexistent/x.jpg", QFile::encodeName(src("broken.jpg")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(src("a/1.jpg")).constData(), QFile::encodeName(src("link.jpg")).constData()), 0);
    // Built as raw bytes, since a QString cannot carry the invalid sequence ff fe unchanged.
    const QByteArray badName = QFile::encodeName(src()) + "/bad\xff\xfe.jpg";
    FILE* f = ::fopen(badName.constData(), "w");
    ASSERT_NE(f, nullptr);
    ::fclose(f);

    const Scanned s = scan();
    ::unlink(badName.constData());  // QTemporaryDir could not remove it
    ASSERT_TRUE(s.stats) << s.error.toStdString();
    // A link to a file gets a row under its own path, next to the row of its target.
    EXPECT_EQ(rows(), (QStringList{"link.jpg||0|jpeg|0", "a/1.jpg|a|0|jpeg|0", "a/b/2.jpg|a/b|0|jpeg|0"}));
    EXPECT_EQ(s.stats->skipped, 2);  // the FIFO and the bad name; the broken link is not counted
    EXPECT_EQ(s.stats->dirErrors, 0);
}

TEST_F(FolderScannerTest, UnreadableSubfolderIsCountedAndTheWalkGoesOn) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    file("a/1.jpg");
    file("locked/2.jpg");
    file("z.jpg");
    ::chmod(QFile::encodeName(src("locked")).constData(), 0);
    // Permissions are restored right after the scan and before any assertion, so that the
    // temporary folder can be removed even when the test fails.
    const Scanned s = scan();
    ::chmod(QFile::encodeName(src("locked")).constData(), 0700);
    ASSERT_TRUE(s.stats);
    EXPECT_EQ(s.stats->dirErrors, 1);
    EXPECT_FALSE(s.stats->rootUnreadable);
    // a/1.jpg and z.jpg; the file behind the locked folder is unknown to the scan.
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(FolderScannerTest, RescanRemovesGoneFilesAndRedatesOnlyChangedOnes) {
    file("keep.jpg", datedJpeg());
    file("change.jpg", datedJpeg());
    file("gone.jpg");
    ASSERT_TRUE(scan().stats);
    ASSERT_TRUE(QFile::remove(src("gone.jpg")));

    const Scanned unchanged = scan();
    ASSERT_TRUE(unchanged.stats);
    EXPECT_EQ(unchanged.stats->removed, 1);
    EXPECT_EQ(unchanged.stats->metaFilled, 0);  // nothing new to date
    // No date was filled, so there is no meta event between walkDone and metaDone.
    EXPECT_EQ(unchanged.types(), (QStringList{"progress", "first", "progress", "walkDone", "metaDone"}));

    QFile touched(src("change.jpg"));
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // Moves only the modification time; size and content stay the same, so the time alone must
    // mark the file as changed.
    ASSERT_TRUE(touched.setFileTime(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC),
                                    QFileDevice::FileModificationTime));
    touched.close();
    const Scanned changed = scan();
    ASSERT_TRUE(changed.stats);
    // Only change.jpg is read again. In the row check below it stays ahead of keep.jpg; a newly
    // inserted row would have taken a higher id and come last.
    EXPECT_EQ(changed.stats->metaFilled, 1);
    // Ids survive rescans; the changed file keeps its row.
    EXPECT_EQ(rows(), (QStringList{"change.jpg||0|jpeg|1", "keep.jpg||0|jpeg|1"}));
}

// Every column but the id and the generation, by path: what a scan decides.
QStringList content(const QString& dbPath, const QString& root) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // The id and the generation depend on how many scans came before, so an updated index and a
    // fresh one may differ there and nowhere else.
    sqlite3_prepare_v2(db,
                       "SELECT path, name, name_key, folder, folder_key, ext, kind, IFNULL(fmt,'-'), size, mtime, "
                       "ctime, ctime_est, IFNULL(taken,'-'), meta_done FROM items ORDER BY path",
                       -1, &st, nullptr);
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        cols[0] = cols[0].mid(root.size() + 1);
        out << cols.join('|');
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QStringList pathsOfGeneration(const QString& dbPath, int gen) {
    // Returns the names of the rows last written by generation gen; a row that a rescan leaves
    // alone keeps its older number.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM items WHERE gen=?1 ORDER BY name", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, gen);
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

TEST_F(FolderScannerTest, ARescanWritesOnlyWhatChangedAndEndsWithAFreshScansIndex) {
    file("keep.jpg", datedJpeg());
    file("grow.png", "small");
    file("sub/touch.jpg", datedJpeg());
    file("sub/clip.mp4");
    file("old/a.jpg");
    file("old/deeper/b.heic");
    file("renamed.jpg", datedJpeg());
    ASSERT_TRUE(scan().stats);

    // Nothing changed: nothing is written, nothing goes.
    const Scanned same = scan();
    ASSERT_TRUE(same.stats);
    EXPECT_EQ(same.stats->removed, 0);
    EXPECT_EQ(same.stats->found, 7);
    EXPECT_EQ(pathsOfGeneration(dbPath(), 2), QStringList()) << "an unchanged row is left alone";

    // Additions, changes and deletions of files and of a whole folder tree.
    file("added.jpg", datedJpeg());
    file("sub/added.heic");
    // Grows from 5 to 18 bytes, so the change shows in the size as well as the time.
    file("grow.png", "larger than before");
    QFile touched(src("sub/touch.jpg"));
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC),
                                    QFileDevice::FileModificationTime));
    touched.close();
    ASSERT_TRUE(QDir(src("old")).removeRecursively());
    // A move counts as one file gone and one added, as rows belong to paths.
    ASSERT_TRUE(QFile::rename(src("renamed.jpg"), src("sub/renamed.jpg")));

    const Scanned rescan = scan();
    ASSERT_TRUE(rescan.stats);
    // old/a.jpg, old/deeper/b.heic and the former path of renamed.jpg.
    EXPECT_EQ(rescan.stats->removed, 3);
    // The unchanged rescan wrote no generation; this one writes the next.
    EXPECT_EQ(pathsOfGeneration(dbPath(), 2),
              (QStringList{"added.heic", "added.jpg", "grow.png", "renamed.jpg", "touch.jpg"}));

    const QString freshDb = data.filePath(QStringLiteral("fresh.sqlite"));
    std::atomic<bool> stop{false};
    ASSERT_TRUE(runScan(freshDb, src(), [](const QVariantMap&) {}, stop).ok());
    const QStringList fresh = content(freshDb, src());
    // Seven files at first, less three gone, plus three added: added.jpg, sub/added.heic and
    // sub/renamed.jpg.
    ASSERT_EQ(fresh.size(), 7);
    EXPECT_EQ(content(dbPath(), src()), fresh);
}

TEST_F(FolderScannerTest, IndexThatCannotBeOpenedEndsWithTheErrorEvent) {
    file("a.jpg");
    // A regular file stands where the index path needs a folder, so the database can be neither
    // opened nor created.
    test::writeFile(data.filePath("blocker"), "x");
    std::vector<QVariantMap> events;
    std::atomic<bool> stop{false};
    scanWorkerMain(data.filePath("blocker/index.sqlite"), src(), [&](const QVariantMap& e) { events.push_back(e); },
                   stop);
    // The failure arrives as a single event, with no progress or walkDone before it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("type").toString(), QStringLiteral("error"));
    EXPECT_FALSE(events[0].value("error").toString().isEmpty());
    EXPECT_TRUE(events[0].contains("stack"));
}

TEST_F(FolderScannerTest, StopBeforeTheWalkWritesAndSendsNothing) {
    file("a.jpg");
    std::vector<QVariantMap> events;
    std::atomic<bool> stop{true};
    auto r = runScan(dbPath(), src(), [&](const QVariantMap& e) { events.push_back(e); }, stop);
    // A stopped scan is a success with cancelled set, not an error.
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->cancelled);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(rows().isEmpty());
}

}  // namespace
}  // namespace tovalin
