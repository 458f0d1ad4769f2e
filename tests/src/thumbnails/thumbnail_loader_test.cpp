#include "src/thumbnails/thumbnail_loader.h"
#include "support/test_support.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// A job that holds each path until the test lets it go, and notes what it
// was asked and whether it was told to stop.
struct Gate {
    QMutex mutex;
    QWaitCondition cond;
    QSet<QString> released;
    QStringList started;
    QSet<QString> stopped;  // jobs that saw their stop flag (the flag dies with the job)
    QSet<QString> deaf;  // hang whatever they are told
    bool all = false;

    ThumbnailLoader::Job job() {
        return [this](const QString& path, ThumbSize, const std::atomic<bool>* stop) {
            QMutexLocker lock(&mutex);
            started << path;
            while (!all && !released.contains(path) && (deaf.contains(path) || !stop->load())) {
                if (stop->load()) stopped.insert(path);
                cond.wait(&mutex, 20);
            }
            if (stop->load()) stopped.insert(path);
            ThumbOutcome out;
            out.stopped = stop->load() && !released.contains(path);
            out.image = QImage(10, 10, QImage::Format_RGB32);
            return out;
        };
    }
    void release(const QString& path) {
        QMutexLocker lock(&mutex);
        released.insert(path);
        cond.wakeAll();
    }
    void releaseAll() {
        QMutexLocker lock(&mutex);
        all = true;
        cond.wakeAll();
    }
    bool hasStarted(const QString& path) {
        QMutexLocker lock(&mutex);
        return started.contains(path);
    }
    bool toldToStop(const QString& path) {
        QMutexLocker lock(&mutex);
        return stopped.contains(path);
    }
};

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    FakeScheduler scheduler;
    Gate gate;
    ThumbnailCache cache{tmp.filePath(QStringLiteral("thumbnails"))};
    void TearDown() override { gate.releaseAll(); }
};

TEST_F(ThumbnailLoaderTest, WantedOrderStartsFirstAndWhatScrolledAwayIsDroppedOrStopped) {
    ThumbnailLoader loader(cache, scheduler, gate.job(), 2);
    loader.want({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_TRUE(loader.isRunning(QStringLiteral("a")));
    EXPECT_TRUE(loader.isRunning(QStringLiteral("b")));
    EXPECT_TRUE(loader.isWaiting(QStringLiteral("c")));

    // Scrolled on: a and b are no longer wanted, c not yet started is dropped.
    loader.want({QStringLiteral("e"), QStringLiteral("b")});
    EXPECT_FALSE(loader.isWaiting(QStringLiteral("c")));
    EXPECT_TRUE(test::waitUntil([&] { return gate.toldToStop(QStringLiteral("a")); }));
    EXPECT_FALSE(gate.toldToStop(QStringLiteral("b")));
    EXPECT_TRUE(loader.isRunning(QStringLiteral("e")));

    QSignalSpy ready(&loader, &ThumbnailLoader::ready);
    gate.release(QStringLiteral("b"));
    ASSERT_TRUE(test::waitUntil([&] { return loader.entry(QStringLiteral("b")) != nullptr; }));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toString(), QStringLiteral("b"));
    EXPECT_EQ(loader.entry(QStringLiteral("a")), nullptr) << "a stopped job leaves nothing";
    EXPECT_FALSE(gate.hasStarted(QStringLiteral("c")));
    EXPECT_FALSE(gate.hasStarted(QStringLiteral("d")));
}

TEST_F(ThumbnailLoaderTest, HangingJobIsAbandonedRecordedAndReplaced) {
    const QString stuck = tmp.filePath(QStringLiteral("stuck.jpg"));
    test::writeFile(stuck, QByteArray("x"));
    gate.deaf.insert(stuck);
    ThumbnailLoader loader(cache, scheduler, gate.job(), 1);
    loader.want({stuck, QStringLiteral("next")});
    ASSERT_TRUE(test::waitUntil([&] { return gate.hasStarted(stuck); }));
    EXPECT_TRUE(loader.isWaiting(QStringLiteral("next")));

    scheduler.advance(ThumbnailLoader::kTimeLimitMs);
    const ThumbnailLoader::Entry* e = loader.entry(stuck);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->failed);
    // The one worker is still stuck, yet the next cell gets its turn.
    gate.release(QStringLiteral("next"));
    EXPECT_TRUE(test::waitUntil([&] { return loader.entry(QStringLiteral("next")) != nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return cache.failedBefore(stuck, *fileMTimeSecs(stuck)); }));
    gate.releaseAll();
}

TEST_F(ThumbnailLoaderTest, RealFilesComeBackFromTheCacheOrAsFailures) {
    const QString good = tmp.filePath(QStringLiteral("photos/good.png"));
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("photos"))));
    ASSERT_TRUE(red.save(good));
    const QString bad = tmp.filePath(QStringLiteral("photos/bad.jpg"));
    test::writeFile(bad, QByteArray("nope"));

    ThumbnailLoader loader(cache, scheduler);
    loader.want({good, bad});
    ASSERT_TRUE(test::waitUntil([&] { return loader.entry(good) && loader.entry(bad); }));
    EXPECT_EQ(loader.entry(good)->image.size(), QSize(128, 85));
    EXPECT_TRUE(loader.entry(bad)->failed);
    EXPECT_TRUE(cache.lookup(good, *fileMTimeSecs(good), ThumbSize::normal));

    // A larger size asks again and forgets the small ones.
    loader.setSize(ThumbSize::large);
    EXPECT_EQ(loader.entry(good), nullptr);
    loader.want({good});
    ASSERT_TRUE(test::waitUntil([&] { return loader.entry(good) != nullptr; }));
    EXPECT_EQ(loader.entry(good)->image.size(), QSize(256, 170));
}

TEST_F(ThumbnailLoaderTest, ThumbnailsAreFittedIntoTheGridsBoxAndANewBoxAsksAgain) {
    const auto picture = [] {
        ThumbOutcome out;
        out.image = QImage(40, 20, QImage::Format_RGB32);
        out.image.fill(Qt::red);
        return out;
    };
    const QString a = QStringLiteral("a");
    struct Case {
        QSize box;
        QSize shown;
    };
    const Case cases[] = {
        {QSize(10, 10), QSize(10, 5)},   // down, aspect kept
        {QSize(100, 30), QSize(60, 30)}, // up to the limiting side
        {QSize(), QSize(40, 20)},        // no box: as made
    };
    // Made by a job, or found by the look-up (the job would fail).
    for (const bool cached : {false, true}) {
        ThumbnailLoader loader(cache, scheduler, [&](const QString&, ThumbSize, const std::atomic<bool>*) {
            return cached ? ThumbOutcome{{}, std::nullopt, true, false} : picture();
        }, 1);
        if (cached)
            loader.setLookup([&](const QString&, ThumbSize) { return std::optional<ThumbOutcome>(picture()); });
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (cached ? "look-up " : "job ") << c.box.width() << "x" << c.box.height());
            loader.setBox(c.box);
            EXPECT_EQ(loader.entry(a), nullptr);  // made for the old box
            loader.want({a});
            ASSERT_TRUE(test::waitUntil([&] { return loader.entry(a) != nullptr; }));
            EXPECT_EQ(loader.entry(a)->image.size(), c.shown);
            EXPECT_FALSE(loader.entry(a)->failed);
        }
    }
}

// The cache's answers, for paths named "hit...", a failure on record for
// "failed...", nothing for the rest; each look-up is counted as it ends.
struct FakeCache {
    QSemaphore lookedUp;
    QMutex mutex;
    QStringList asked;
    ThumbnailLoader::Lookup lookup() {
        return [this](const QString& path, ThumbSize) -> std::optional<ThumbOutcome> {
            {
                QMutexLocker lock(&mutex);
                asked << path;
            }
            std::optional<ThumbOutcome> out;
            if (path.startsWith(QLatin1String("hit"))) {
                out = ThumbOutcome{};
                out->image = QImage(8, 8, QImage::Format_RGB32);
            } else if (path.startsWith(QLatin1String("failed"))) {
                out = ThumbOutcome{{}, std::nullopt, true, false};
            }
            lookedUp.release();
            return out;
        };
    }
};

TEST_F(ThumbnailLoaderTest, CachedThumbnailsComeWithoutWaitingForTheUiThreadOrForSlowJobs) {
    FakeCache fake;
    ThumbnailLoader loader(cache, scheduler, gate.job(), 1);
    loader.setLookup(fake.lookup());
    QSignalSpy ready(&loader, &ThumbnailLoader::ready);
    QStringList hits;
    for (int i = 0; i < 30; ++i) hits << QStringLiteral("hit%1").arg(i);
    const QString first = QStringLiteral("miss1"), second = QStringLiteral("miss2"), failed = QStringLiteral("failed");
    loader.want(QStringList{first} + hits + QStringList{failed, second});

    // Every look-up runs while the UI thread takes no answer at all.
    ASSERT_TRUE(fake.lookedUp.tryAcquire(int(hits.size()) + 3, 10000));
    // Then the answers arrive, and the first miss's job, which holds the one
    // job worker, holds none of them up.
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == hits.size() + 1; }));
    for (const QString& h : hits) {
        SCOPED_TRACE(qPrintable(h));
        ASSERT_NE(loader.entry(h), nullptr);
        EXPECT_FALSE(loader.entry(h)->failed);
        EXPECT_FALSE(gate.hasStarted(h));
    }
    ASSERT_NE(loader.entry(failed), nullptr);
    EXPECT_TRUE(loader.entry(failed)->failed) << "a failure on record shows as one without a new attempt";
    EXPECT_FALSE(gate.hasStarted(failed));

    // The misses are made in the wanted order.
    EXPECT_TRUE(test::waitUntil([&] { return gate.hasStarted(first); }));
    EXPECT_TRUE(loader.isWaiting(second));
    gate.release(first);
    gate.release(second);
    ASSERT_TRUE(test::waitUntil([&] { return loader.entry(first) && loader.entry(second); }));
    EXPECT_EQ(gate.started, (QStringList{first, second}));

    // Kept thumbnails are not looked up again.
    fake.asked.clear();
    loader.want(hits);
    EXPECT_TRUE(fake.asked.isEmpty());
}

// The grid's first paint keeps the UI thread busy for tens of milliseconds
// on a large window: the workers must not run dry meanwhile, waiting for it
// to take answers before they get the rest of the screen.
TEST_F(ThumbnailLoaderTest, EveryCellOnScreenIsLookedUpWithoutTheUiThreadTakingAnswers) {
    FakeCache fake;
    ThumbnailLoader loader(cache, scheduler, gate.job(), 2);
    loader.setLookup(fake.lookup());
    QStringList screen;
    for (int i = 0; i < 250; ++i) screen << QStringLiteral("hit%1").arg(i);
    loader.want(screen);
    // No event is processed from here on, as while the UI thread paints.
    loader.waitForIdle();
    QMutexLocker lock(&fake.mutex);
    EXPECT_EQ(fake.asked.size(), screen.size());
}

TEST_F(ThumbnailLoaderTest, LookupsScrolledAwayAreStoppedAndTheirAnswersDropped) {
    // Two batches, and a hundred: dropping many in one go once skipped some,
    // whose cells then went on being looked up (or worse: erasing an entry
    // moves the ones after it).
    for (const int batches : {2, 100}) {
        SCOPED_TRACE(batches);
        // One look-up worker, held on the first path until the test lets it go.
        QSemaphore holding, letGo;
        FakeCache fake;
        const ThumbnailLoader::Lookup answer = fake.lookup();
        ThumbnailLoader loader(cache, scheduler, gate.job(), 1);
        loader.setLookup([&](const QString& path, ThumbSize size) {
            if (path == QLatin1String("hit0")) {
                holding.release();
                letGo.acquire();
            }
            return answer(path, size);
        });
        QStringList away;
        for (int i = 0; i < batches * ThumbnailLoader::kLookupBatch; ++i) away << QStringLiteral("hit%1").arg(i);
        loader.want(away);
        ASSERT_TRUE(holding.tryAcquire(1, 10000));
        const QString now = QStringLiteral("hitNow");
        loader.want({now});
        for (const QString& p : away) EXPECT_FALSE(loader.isWaiting(p)) << qPrintable(p);
        letGo.release();
        ASSERT_TRUE(test::waitUntil([&] { return loader.entry(now) != nullptr; }));
        loader.waitForIdle();
        QCoreApplication::processEvents();
        QMutexLocker lock(&fake.mutex);
        EXPECT_EQ(fake.asked, (QStringList{away.first(), now})) << "the batches scrolled away stopped";
        EXPECT_EQ(loader.entry(away.first()), nullptr) << "an answer for a stopped batch is dropped";
    }
}

// The screen ahead is read by one worker, and only once the cells on screen
// are answered: while the grid starts or scrolls, the reading ahead leaves a
// core to the UI thread and takes no CPU from what is on screen.
TEST_F(ThumbnailLoaderTest, LookupsAheadWaitForTheScreenAndRunOneAtATime) {
    QMutex mutex;
    QWaitCondition changed;
    int onScreenIn = 0, aheadIn = 0, aheadMost = 0;
    bool letOnScreenGo = false, letAheadGo = false;
    FakeCache fake;
    const ThumbnailLoader::Lookup answer = fake.lookup();
    ThumbnailLoader loader(cache, scheduler, gate.job(), 2);
    loader.setLookup([&](const QString& path, ThumbSize size) {
        const bool ahead = path.startsWith(QLatin1String("hitAhead"));
        QMutexLocker lock(&mutex);
        (ahead ? aheadIn : onScreenIn) += 1;
        aheadMost = std::max(aheadMost, aheadIn);
        while (!(ahead ? letAheadGo : letOnScreenGo)) changed.wait(&mutex, 20);
        (ahead ? aheadIn : onScreenIn) -= 1;
        lock.unlock();
        return answer(path, size);
    });
    auto locked = [&](const std::function<bool()>& f) {
        QMutexLocker lock(&mutex);
        return f();
    };
    QStringList onScreen, ahead;
    for (int i = 0; i < 2 * ThumbnailLoader::kLookupBatch; ++i) {
        onScreen << QStringLiteral("hitOn%1").arg(i);
        ahead << QStringLiteral("hitAhead%1").arg(i);
    }
    loader.want(onScreen + ahead, int(onScreen.size()));
    EXPECT_TRUE(test::waitUntil([&] { return locked([&] { return onScreenIn == 2; }); }))
        << "every worker on screen";
    test::expectQuietFor(300, "no look-up ahead while the screen is not answered", [&] {
        return locked([&] { return aheadIn > 0; });
    });

    // Opens one lane's gate and waits for all its cells to be answered.
    auto release = [&](bool& gateOpen, const QStringList& paths) {
        locked([&] {
            gateOpen = true;
            changed.wakeAll();
            return true;
        });
        const auto answered = [&](const QString& p) { return loader.entry(p) != nullptr; };
        return test::waitUntil([&] { return std::all_of(paths.cbegin(), paths.cend(), answered); });
    };
    ASSERT_TRUE(release(letOnScreenGo, onScreen));
    EXPECT_TRUE(test::waitUntil([&] { return locked([&] { return aheadIn == 1; }); }))
        << "the screen answered, the lane ahead starts";
    test::expectQuietFor(300, "a second look-up ahead while one runs", [&] {
        return locked([&] { return aheadIn > 1; });
    });
    ASSERT_TRUE(release(letAheadGo, ahead));
    EXPECT_EQ(aheadMost, 1);
}

}  // namespace
}  // namespace tovalin
