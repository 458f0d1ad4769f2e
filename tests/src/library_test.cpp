/*
 * Drives Library end to end on temporary folders, with a real scan and a real SQLite index; only
 * time and the storage-access answer are faked. A test writes files below root, builds the library
 * with make(), calls open(), and waits in settle() until the library's flags show that the scan or
 * the date pass has ended. Retry and polling delays run on the FakeScheduler, so they pass only
 * when a test calls advance(), while the workers run in real time. The index lies in data, apart
 * from the scanned root, so a second Library on the same source finds the rows of the first.
 */
#include "src/library.h"
#include "src/platform/storage_access.h"
#include "src/scan_worker.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tovalin {
namespace {

// Storage access whose answer the test sets; counts the questions.
class FakeStorageAccess final : public StorageAccess {
public:
    bool granted = false;
    int asked = 0;
    int requested = 0;
    // The future is already finished when it is returned, so a test can check needsAccess() right
    // after open() without waiting.
    QFuture<bool> has() override {
        ++asked;
        return QtFuture::makeReadyFuture(granted);
    }
    QFuture<void> request() override {
        ++requested;
        return QtFuture::makeReadyFuture();
    }
};

class LibraryTest : public ::testing::Test {
protected:
    // The library has to go before the wait, and both before the fixture is destroyed, because
    // that is when the QTemporaryDir members delete their folders.
    void TearDown() override {
        lib.reset();
        // Workers must leave the temporary folders before they go.
        EXPECT_TRUE(test::waitUntil([] { return ScanRun::runningWorkers() == 0; }));
    }

    // The new Library is built before the old one in lib is destroyed, so a test that reopens a
    // source resets lib first; otherwise both would hold the same index for a moment. References
    // from an earlier call dangle afterwards.
    Library& make(const QString& rootPath, SortSpec sort = {}, StorageAccess* access = nullptr) {
        lib = std::make_unique<Library>(MediaSource{SourceType::filesystem, rootPath, QStringLiteral("Photos")}, sort,
                                        sched, data.path(), access);
        // The connection ends with the library that sends the signal, but changes is not set back,
        // so tests compare it with a value they noted before.
        QObject::connect(lib.get(), &Library::changed, [this] { ++changes; });
        return *lib;
    }
    void file(const QString& rel, const QByteArray& bytes = "x") { test::writeFile(root.filePath(rel), bytes); }
    bool settle(const std::function<bool()>& done) { return test::waitUntil(done, 10000); }
    // Waits for the retry announced in the log, then lets its delay pass.
    void passRetry(int n, const test::LogCapture& log) {
        // The space after the number keeps retry 1 from matching a longer number. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(settle([&] { return log.starting(QStringLiteral("TVLN scan retry %1 ").arg(n)).size() == 1; }));
        ASSERT_TRUE(settle([] { return ScanRun::runningWorkers() == 0; }));
        // Delivers what the ended worker still had queued, so that the token read next can change
        // through the retry alone.
        QCoreApplication::processEvents();
        const int token = lib->runToken();
        // The delay grows with n: 400, 800 and 1200 for retries 1 to 3. One step short of it the
        // token must stand still and the library must still count as scanning; the last step must
        // start exactly one new run.
        sched.advance(n * 400 - 1);
        EXPECT_EQ(lib->runToken(), token) << "retry " << n << " started early";
        EXPECT_TRUE(lib->scanning());
        EXPECT_FALSE(lib->walkDone());
        sched.advance(1);
        EXPECT_EQ(lib->runToken(), token + 1) << "retry " << n << " did not start";
    }

    FakeScheduler sched;
    QTemporaryDir root;
    QTemporaryDir data;
    std::unique_ptr<Library> lib;
    int changes = 0;
};

TEST_F(LibraryTest, IndexPathIsTheHashOfTheSourceKey) {
    EXPECT_EQ(Library::keyHash(QStringLiteral("filesystem|C:\\Photos")), 0x2fb1dd96fec8b40ull);
    // The name is x here, yet the hash is that of the type and root alone, so a source shown under
    // another name keeps its index.
    const MediaSource source{SourceType::filesystem, QStringLiteral("C:\\Photos"), QStringLiteral("x")};
    // The hash has 15 hex digits and goes into the file name without a leading zero; padding it to
    // 16 would make existing index files unfindable.
    EXPECT_EQ(Library::dbPathFor(source, QStringLiteral("/data")), QStringLiteral("/data/index_2fb1dd96fec8b40.sqlite"));
    // Each UTF-16 unit counts whole: a character beyond Latin-1 changes the hash.
    EXPECT_NE(Library::keyHash(QStringLiteral("filesystem|C:\\Fotos\u0100")),
              Library::keyHash(QStringLiteral("filesystem|C:\\Fotos\u0000")));
}

TEST_F(LibraryTest, FivePhotosFromOpenToDates) {
    test::LogCapture log;
    // File i holds i bytes, so a size tells which file a row came from: img1.jpg must come back
    // with size 1.
    for (int i = 1; i <= 5; ++i) file(QStringLiteral("img%1.jpg").arg(i), QByteArray(i, 'x'));
    Library& l = make(root.path());
    // A library counts as scanning and reading dates from its construction on, before open() has
    // been called.
    EXPECT_TRUE(l.scanning());
    EXPECT_TRUE(l.readingDates());
    l.open();
    // This index has no rows yet and the results of the scan arrive later as events, so open()
    // returns with an empty list.
    EXPECT_TRUE(l.ids().isEmpty());
    ASSERT_TRUE(settle([&] { return !l.readingDates(); }));
    EXPECT_EQ(l.ids().size(), 5);
    EXPECT_TRUE(l.walkDone());
    EXPECT_FALSE(l.scanning());
    EXPECT_FALSE(l.needsAccess());
    EXPECT_EQ(l.found(), 5);
    EXPECT_FALSE(l.error());

    const auto first = l.item(l.ids().first());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, QStringLiteral("img1.jpg"));
    EXPECT_EQ(first->size, 1);
    EXPECT_EQ(first->path, root.filePath(QStringLiteral("img1.jpg")));

    ASSERT_EQ(log.starting("TVLN_PERF first_item_ms=").size(), 1);
    const QStringList walk = log.starting("TVLN_PERF walk_done_ms=");
    ASSERT_EQ(walk.size(), 1);
    // The one folder counted is the root itself, as the five files lie directly in it.
    EXPECT_TRUE(walk[0].contains(" found=5 skipped=0 dirs=1 ")) << walk[0].toStdString();
    const QStringList meta = log.starting("TVLN_PERF meta_done_ms=");
    ASSERT_EQ(meta.size(), 1);
    // Files made of x bytes hold no date to read, so the date pass ends with nothing filled in.
    EXPECT_TRUE(meta[0].endsWith(" filled=0")) << meta[0].toStdString();

    // In the foreground again with items shown: nothing to do.
    const int token = l.runToken();
    l.onResumed();
    EXPECT_EQ(l.runToken(), token);
}

TEST_F(LibraryTest, ReopenedSourceShowsItsIndexBeforeTheScanAndKeepsTheIds) {
    file("a.jpg");
    file("b/c.mp4");
    Library& first = make(root.path());
    first.open();
    ASSERT_TRUE(settle([&] { return !first.readingDates() && !first.scanning(); }));
    const QList<qint64> ids = first.ids();
    ASSERT_EQ(ids.size(), 2);
    // From here on the reference first dangles; ids is a copy and stays good.
    lib.reset();

    Library& again = make(root.path());
    again.open();
    EXPECT_EQ(again.ids(), ids);  // before any event of the new scan
    EXPECT_TRUE(again.scanning());
    ASSERT_TRUE(settle([&] { return !again.readingDates() && !again.scanning(); }));
    // The second scan meets the same paths and must write to the rows already there, since new
    // rows would bring new ids.
    EXPECT_EQ(again.ids(), ids);
}

TEST_F(LibraryTest, EmptyFolderIsScannedFourTimesThenAccepted) {
    test::LogCapture log;
    Library& l = make(root.path());
    l.open();
    for (int n = 1; n <= 3; ++n) passRetry(n, log);
    ASSERT_TRUE(settle([&] { return l.walkDone(); }));
    EXPECT_FALSE(l.scanning());
    EXPECT_FALSE(l.needsAccess());
    EXPECT_TRUE(l.ids().isEmpty());
    // An empty folder that can be read logs unreadable=false and ends as a finished walk. A
    // missing one, as in the next test, logs true and ends in needsAccess().
    EXPECT_EQ(log.starting("TVLN scan retry 1 (root unreadable=false, found=0)").size(), 1);
    EXPECT_EQ(log.starting("TVLN scan retry").size(), 3);

    // Back in the foreground with an empty list: it looks again.
    file("new.jpg");
    const int token = l.runToken();
    l.onResumed();
    EXPECT_EQ(l.runToken(), token + 1);
    ASSERT_TRUE(settle([&] { return l.walkDone() && l.ids().size() == 1; }));
}

TEST_F(LibraryTest, MissingFolderEndsNeedingAccessAndTryAgainScansAfresh) {
    test::LogCapture log;
    const QString gone = root.filePath(QStringLiteral("gone"));
    Library& l = make(gone);
    l.open();
    for (int n = 1; n <= 3; ++n) passRetry(n, log);
    ASSERT_TRUE(settle([&] { return l.needsAccess(); }));
    EXPECT_EQ(l.error(), QStringLiteral("Can't read this folder."));
    EXPECT_FALSE(l.scanning());
    EXPECT_FALSE(l.readingDates());
    EXPECT_FALSE(l.walkDone());
    EXPECT_EQ(log.starting("TVLN scan retry 3 (root unreadable=true, found=0)").size(), 1);

    test::writeFile(gone + QStringLiteral("/p.jpg"), "x");
    l.retry();
    // Both are cleared as soon as retry() returns, before the new scan has reported anything.
    EXPECT_FALSE(l.needsAccess());
    EXPECT_FALSE(l.error());
    ASSERT_TRUE(settle([&] { return l.walkDone(); }));
    EXPECT_EQ(l.ids().size(), 1);
}

TEST_F(LibraryTest, SetSortReloadsAtOnceInTheNewOrder) {
    file("small.jpg", "1");
    file("large.jpg", "12345");
    file("mid.jpg", "123");
    Library& l = make(root.path());
    l.open();
    ASSERT_TRUE(settle([&] { return !l.readingDates() && !l.scanning(); }));
    const int before = changes;
    l.setSort(SortSpec{SortField::size, true, 1});
    // One call gives exactly one signal, and the new order is there when it returns: no events are
    // processed in between.
    EXPECT_EQ(changes, before + 1);
    QStringList names;
    for (qint64 id : l.ids()) names << l.item(id)->name;
    EXPECT_EQ(names, (QStringList{"large.jpg", "mid.jpg", "small.jpg"}));
}

TEST_F(LibraryTest, ItemCacheIsClearedWhenItWouldPassItsLimit) {
    // A missing root leaves the index as it is, so the rows below stay.
    const MediaSource source{SourceType::filesystem, root.filePath("gone"), "x"};
    const QString dbPath = Library::dbPathFor(source, data.path());
    // A second connection to the file the library will open, used to fill and later delete rows
    // without the library knowing.
    auto side = MediaDb::open(dbPath);
    ASSERT_TRUE(side.ok());
    std::vector<MediaRow> rows;
    for (int i = 1; i <= 303; ++i)
        rows.push_back(MediaRow{QStringLiteral("/p/%1.jpg").arg(i), QStringLiteral("%1.jpg").arg(i), "", "jpg",
                                MediaKind::image, "jpeg", i, 0, 0, false});
    // The first 301 rows get generation 1 and the last two generation 2, so deleteOlderThan(2)
    // takes ids 1 to 301 and leaves 302 and 303.
    ASSERT_TRUE(side->upsertBatch({rows.begin(), rows.begin() + 301}, 1).ok());
    ASSERT_TRUE(side->upsertBatch({rows.begin() + 301, rows.end()}, 2).ok());

    Library& l = make(source.root);
    l.open();
    ASSERT_EQ(l.ids().size(), 303);
    for (qint64 id = 1; id <= 301; ++id) ASSERT_TRUE(l.item(id));
    // Deleted behind the library's back: the cache still answers for them...
    ASSERT_EQ(*side->deleteOlderThan(2), 301);
    EXPECT_TRUE(l.item(1));
    // ...until the 302nd distinct item empties the cache before it is stored.
    EXPECT_TRUE(l.item(302));
    // With the cache emptied, item 1 has to be read from the index, where it no longer exists.
    EXPECT_FALSE(l.item(1));
    EXPECT_FALSE(l.item(999));
}

TEST_F(LibraryTest, DisposeStopsTheWorkerAndMakesLateEventsInert) {
    // Makes 30 folders of 100 files; the last one is d29/p2999.jpg.
    for (int i = 0; i < 3000; ++i) file(QStringLiteral("d%1/p%2.jpg").arg(i / 100).arg(i));
    Library& l = make(root.path());
    l.open();
    ASSERT_TRUE(settle([&] { return !l.ids().isEmpty(); }));  // the scan is under way
    l.dispose();
    const int changesAtDispose = changes;
    const QList<qint64> ids = l.ids();
    ASSERT_TRUE(settle([] { return ScanRun::runningWorkers() == 0; }));
    QCoreApplication::processEvents();
    // Far beyond the longest retry delay of 1200, so a timer left behind would fire here.
    sched.advance(10'000);
    l.retry();
    l.onResumed();
    l.setSort(SortSpec{SortField::name, true, 1});
    EXPECT_EQ(changes, changesAtDispose);
    EXPECT_EQ(l.ids(), ids);
    // The flags stay as they stood at dispose(): scanning is still true because no later event may
    // clear it.
    EXPECT_TRUE(l.scanning());
    EXPECT_FALSE(l.walkDone());
    EXPECT_EQ(sched.pendingCount(), 0u);
}

TEST_F(LibraryTest, CorruptIndexIsMovedAsideAndRebuilt) {
    test::LogCapture log;
    file("a.jpg");
    file("b.jpg");
    Library& l = make(root.path());
    const QString dbPath = Library::dbPathFor(l.source(), data.path());
    // The first 16 bytes are SQLite's own header text with its closing zero, so the file looks
    // like a database; the 4080 bytes after it fill up 4096 with nonsense.
    test::writeFile(dbPath, QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f'));
    l.open();
    ASSERT_TRUE(settle([&] { return !l.readingDates() && !l.scanning(); }));
    EXPECT_EQ(l.ids().size(), 2);
    EXPECT_FALSE(l.error());
    EXPECT_EQ(QDir(data.path()).entryList({QStringLiteral("index_*.broken-*")}).size(), 1);
    EXPECT_EQ(log.starting("TVLN index ").size(), 1);
}

TEST_F(LibraryTest, IndexThatCannotBeCreatedEndsTheRunWithAnError) {
    file("a.jpg");
    // A plain file stands where the data folder is expected, so nothing can be created below it,
    // whatever rights the user has.
    test::writeFile(data.filePath("blocked"), "not a folder");
    lib = std::make_unique<Library>(MediaSource{SourceType::filesystem, root.path(), "x"}, SortSpec{}, sched,
                                    data.filePath("blocked"));
    lib->open();
    EXPECT_EQ(lib->error(), Library::kCantIndex);
    EXPECT_FALSE(lib->scanning());
    EXPECT_FALSE(lib->readingDates());
    EXPECT_FALSE(lib->needsAccess());
    EXPECT_TRUE(lib->ids().isEmpty());
    lib->retry();  // tries the index again, and says the same
    EXPECT_EQ(lib->error(), Library::kCantIndex);
    EXPECT_FALSE(lib->scanning());
    EXPECT_FALSE(lib->item(1));
}

TEST_F(LibraryTest, AnIndexThatFailsToReadShowsAsUnusableAndLookupsSayNothing) {
    test::LogCapture log;
    file("a.jpg");
    file("b.jpg");
    Library& l = make(root.path());
    l.open();
    ASSERT_TRUE(settle([&] { return !l.readingDates() && !l.scanning(); }));
    ASSERT_EQ(l.ids().size(), 2);
    ASSERT_TRUE(l.idForPath(root.filePath("a.jpg")));

    // Another program breaks the index under the library's feet.
    sqlite3* side = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Library::dbPathFor(l.source(), data.path())).constData(), &side),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(side, "DROP TABLE items", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(side);

    // Both lookups fail, but only the first may write to the log.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(l.idForPath(root.filePath("a.jpg")));
    EXPECT_EQ(log.starting("TVLN looking up an item by path failed").size(), 1);

    const int before = changes;
    // Reading the order again is where the broken index becomes an error the user sees; the failed
    // lookups above were only logged.
    l.setSort(SortSpec{SortField::name, true, 1});
    EXPECT_GT(changes, before);
    EXPECT_EQ(l.error(), Library::kIndexUnusable);
    EXPECT_TRUE(l.ids().isEmpty());
    EXPECT_FALSE(l.scanning());
    EXPECT_FALSE(l.readingDates());
    EXPECT_FALSE(l.item(1));
    l.setSort(SortSpec{SortField::name, false, 1});
    EXPECT_EQ(log.starting("TVLN reading the order failed").size(), 1);
}

TEST_F(LibraryTest, WithoutStorageAccessItAsksAndWatchesForTheGrant) {
    file("a.jpg");
    FakeStorageAccess access;
    Library& l = make(root.path(), SortSpec{}, &access);
    l.open();
    EXPECT_TRUE(l.needsAccess());
    EXPECT_FALSE(l.scanning());
    EXPECT_FALSE(l.readingDates());

    l.requestAccess();
    EXPECT_EQ(access.requested, 1);
    const int asked = access.asked;
    // The watch asks every 500, so 1500 brings three more questions, and the poll at 2000 is the
    // first to see the grant.
    sched.advance(1500);
    EXPECT_EQ(access.asked, asked + 3);
    EXPECT_TRUE(l.needsAccess());
    access.granted = true;
    sched.advance(500);
    EXPECT_FALSE(l.needsAccess());
    EXPECT_TRUE(l.scanning());
    ASSERT_TRUE(settle([&] { return l.walkDone(); }));
    EXPECT_EQ(l.ids().size(), 1);

    // A watch that is never answered gives up after 240 polls (120 s).
    access.granted = false;
    l.requestAccess();
    const int before = access.asked;
    // Time enough for 300 polls, so the count of 240 shows that the watch ended by itself.
    sched.advance(500 * 300);
    EXPECT_EQ(access.asked, before + 240);
}

}  // namespace
}  // namespace tovalin
