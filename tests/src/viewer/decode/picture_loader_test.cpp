/*
 * Runs PictureLoader on real files in a temporary directory and checks what it caches, which
 * request it decodes first and what becomes of work that is dropped or overtaken. Requests enter
 * through get, for a page on screen, or prefetch, for the background; results come back through
 * the ready and failed signals. The tests therefore wait on signal counts or on pending, started
 * and contains, and read the decode order from the keys that ready reports. Tests that need a
 * decode to be still queued or running use large pictures to keep the workers busy, and the burst
 * test replaces the clock with a FakeScheduler.
 */
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/viewer_fixture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

class PictureLoaderTest : public ::testing::Test {
protected:
    // Given bytes are written as they are and size is then ignored; otherwise a gray PNG of that
    // size is made. The decode limit of 4096 exceeds every picture in these tests, so they are
    // cached at full size and cost() predicts their bytes.
    PictureRequest photo(const QString& name, QSize size, const QByteArray& bytes = {}) {
        const QString path = QDir(dir.path()).filePath(name);
        const QByteArray data = bytes.isEmpty() ? test::encoded(test::solid(size, Qt::gray), "PNG") : bytes;
        test::writeFile(path, data);
        return PictureRequest{path, "png", data.size(), 4096, {}};
    }
    // Four bytes a pixel, so 40x30 costs 4800. The width is widened first so that the product is
    // computed in 64 bits.
    static qint64 cost(QSize s) { return qint64(s.width()) * s.height() * 4; }
    // A JPEG of noise: megabytes that the reader pulls a few kilobytes at a
    // time, long enough to decode that it can be stopped halfway.
    PictureRequest noisyJpeg(const QString& name, int side = 2600) {
        // Noise compresses badly, which keeps the file large and the decode slow. The fixed seed
        // gives the same pixels on every run.
        QImage image(side, side, QImage::Format_RGB32);
        QRandomGenerator rng(7);
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            // Format_RGB32 expects 0xff in the top byte, so it is forced over the random value.
            for (int x = 0; x < side; ++x) line[x] = 0xff000000u | rng.generate();
        }
        const QString path = QDir(dir.path()).filePath(name);
        const QByteArray data = test::encoded(image, "JPEG", 95);
        test::writeFile(path, data);
        return PictureRequest{path, "jpg", data.size(), 4096, {}};
    }

    // The loaders are locals of the test bodies, so they are destroyed before this directory and
    // its files are removed.
    QTemporaryDir dir;
};

TEST_F(PictureLoaderTest, DecodesOffTheUiThreadAndAnswersFromTheCacheAfterwards) {
    PictureLoader loader(64 << 20);
    // The spy is attached before the first request, so no signal can be missed.
    QSignalSpy ready(&loader, &PictureLoader::ready);
    const PictureRequest r = photo("a.png", {40, 30});
    EXPECT_FALSE(loader.get(r)) << "nothing is decoded on the caller's thread";
    EXPECT_TRUE(loader.pending(r.key()));
    EXPECT_FALSE(loader.get(r));
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() > 0; }));
    EXPECT_EQ(ready.count(), 1) << "asking twice while pending decodes once";
    const std::optional<ScreenPicture> cached = loader.get(r);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->image.size(), QSize(40, 30));
    EXPECT_EQ(loader.bytes(), cost({40, 30}));
}

TEST_F(PictureLoaderTest, TheCacheDropsTheLeastRecentlyUsedPicturesPastItsBudget) {
    const QSize s(100, 100);
    // The budget is 80000 bytes and each picture takes 40000, so a third one forces exactly one
    // out.
    PictureLoader loader(cost(s) * 2);  // room for two
    QSignalSpy ready(&loader, &PictureLoader::ready);
    const PictureRequest a = photo("a.png", s), b = photo("b.png", s), c = photo("c.png", s);
    for (const PictureRequest& r : {a, b}) {
        loader.prefetch(r);
        // Waiting after each prefetch finishes a before b starts, which fixes their age in the
        // cache.
        loader.waitForIdle();
    }
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == 2; }));
    EXPECT_TRUE(loader.get(a)) << "touching a makes b the oldest";
    loader.prefetch(c);
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == 3; }));
    EXPECT_TRUE(loader.contains(a.key()));
    EXPECT_FALSE(loader.contains(b.key()));
    EXPECT_TRUE(loader.contains(c.key()));
    EXPECT_LE(loader.bytes(), loader.budget());

    // One byte is far below the 40000 that the picture needs, so the cache goes over its budget
    // rather than drop what it has just decoded.
    PictureLoader tiny(1);
    QSignalSpy tinyReady(&tiny, &PictureLoader::ready);
    tiny.prefetch(a);
    ASSERT_TRUE(test::waitUntil([&] { return tinyReady.count() == 1; }));
    EXPECT_TRUE(tiny.contains(a.key())) << "the newest picture always stays";
}

TEST_F(PictureLoaderTest, AFailedDecodeIsNotKeptSoAskingAgainReadsTheFileAgain) {
    PictureLoader loader(64 << 20);
    QSignalSpy failed(&loader, &PictureLoader::failed);
    QSignalSpy ready(&loader, &PictureLoader::ready);
    const PictureRequest r = photo("late.png", {}, QByteArray("not yet a picture"));
    loader.get(r);
    ASSERT_TRUE(test::waitUntil([&] { return failed.count() == 1; }));
    EXPECT_FALSE(loader.contains(r.key()));
    // The same request is used again, so its key is unchanged. Had the failure been remembered
    // under that key, the second get would never see the new bytes.
    test::writeFile(r.path, test::encoded(test::solid({8, 8}, Qt::red), "PNG"));
    loader.get(r);
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == 1; }));
}

TEST_F(PictureLoaderTest, ADroppedPrefetchIsSkippedUnlessAPageAsksForIt) {
    // The two big pictures take 36,000,000 bytes each and fit well within this budget, so a
    // picture absent at the end was skipped, not evicted.
    PictureLoader loader(256 << 20);
    QSignalSpy ready(&loader, &PictureLoader::ready);
    QSignalSpy failed(&loader, &PictureLoader::failed);
    // Two big decodes keep both workers busy while the prefetches queue.
    const PictureRequest big1 = photo("big1.png", {3000, 3000}), big2 = photo("big2.png", {3000, 3000});
    loader.get(big1);
    loader.get(big2);
    const PictureRequest dropped = photo("dropped.png", {10, 10}), wanted = photo("wanted.png", {10, 10});
    loader.prefetch(dropped);
    loader.prefetch(wanted);
    // An empty list keeps no prefetch, so both queued ones are dropped. The get that follows
    // brings wanted back as a page's request.
    loader.keepPrefetches({});
    EXPECT_FALSE(loader.get(wanted)) << "a page asks: it is decoded after all";
    loader.waitForIdle();
    // The three are big1, big2 and wanted. A skipped prefetch sends neither ready nor failed, so
    // its end shows only in pending.
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == 3 && !loader.pending(dropped.key()); }));
    EXPECT_TRUE(loader.contains(wanted.key()));
    EXPECT_FALSE(loader.contains(dropped.key())) << "skipped while the workers were busy";
    EXPECT_EQ(failed.count(), 0) << "a skipped prefetch is not a failure";
}

}  // namespace
}  // namespace tovalin

namespace tovalin {
namespace {

TEST_F(PictureLoaderTest, BackgroundDecodesWaitForTheUrgentOne) {
    PictureLoader loader(64 << 20);
    QStringList order;
    QObject::connect(&loader, &PictureLoader::ready, [&](const QString& key, const ScreenPicture&) { order << key; });
    const PictureRequest shown = photo("shown.png", {2500, 2500});
    const PictureRequest next = photo("next.png", {10, 10}), previous = photo("previous.png", {10, 10});
    // At 6.25 million pixels against 100, this one would finish last if the second worker took a
    // neighbour meanwhile. Its coming first shows that the neighbours were held back.
    loader.get(shown);
    loader.prefetch(next);
    loader.prefetch(previous);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{shown.key(), next.key(), previous.key()}))
        << "tiny neighbours still wait for the photo on screen, then go one at a time";

    // Keys that pass over pages: a page that leaves the screen before its
    // decode starts goes behind the page the user landed on.
    const PictureRequest passed = photo("passed.png", {600, 600});
    const PictureRequest landed = photo("landed.png", {600, 600}), neighbour = photo("neighbour.png", {10, 10});
    order.clear();
    loader.get(passed);
    // A demoted page falls behind the urgent request but stays ahead of a plain prefetch, hence
    // landed, passed, neighbour below.
    loader.demote(passed.key());
    loader.get(landed);
    loader.prefetch(neighbour);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{landed.key(), passed.key(), neighbour.key()}));

    // Several pages asked for at once: the newest first.
    const PictureRequest a = photo("a.png", {600, 600}), b = photo("b.png", {600, 600}), c = photo("c.png", {600, 600});
    // With no pause between the three calls none may start yet. Afterwards c and b take the two
    // workers and a stays queued.
    order.clear();
    loader.get(a);
    loader.get(b);
    loader.get(c);
    EXPECT_FALSE(loader.started(c.key())) << "started once the requests pause";
    ASSERT_TRUE(test::waitUntil([&] { return loader.started(c.key()); }));
    EXPECT_TRUE(loader.started(c.key()));
    EXPECT_TRUE(loader.started(b.key()));
    EXPECT_FALSE(loader.started(a.key())) << "two workers: the oldest waits";
    // Only the count is checked, because b and c decode side by side and either may finish first.
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
}

TEST_F(PictureLoaderTest, ARunningBackgroundDecodeGivesWayToTheUrgentOneAndResumesAfterIt) {
    PictureLoader loader(512 << 20);
    QStringList order;
    QObject::connect(&loader, &PictureLoader::ready, [&](const QString& key, const ScreenPicture&) { order << key; });
    QSignalSpy failed(&loader, &PictureLoader::failed);
    const PictureRequest neighbour = noisyJpeg("neighbour.jpg");
    const PictureRequest shown = noisyJpeg("shown.jpg");
    loader.prefetch(neighbour);
    // The neighbour must really be running before shown is asked for; otherwise shown would merely
    // overtake it in the queue and nothing would be interrupted.
    ASSERT_TRUE(test::waitUntil([&] { return loader.started(neighbour.key()); }));
    EXPECT_FALSE(loader.get(shown));
    ASSERT_TRUE(test::waitUntil([&] { return loader.started(shown.key()); }));
    // Both files hold the same amount of noise, so a neighbour left to run on would have reported
    // first. The longer time limit allows for decoding it again.
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }, 20000));
    EXPECT_EQ(order, (QStringList{shown.key(), neighbour.key()}))
        << "the neighbour stopped for the photo on screen, then was decoded after all";
    EXPECT_EQ(failed.count(), 0) << "giving way is not a failure";
}

TEST_F(PictureLoaderTest, ARunningPrefetchNoOneWantsStopsAndIsNotKeptUntilAskedAgain) {
    PictureLoader loader(512 << 20);
    QSignalSpy ready(&loader, &PictureLoader::ready);
    QSignalSpy failed(&loader, &PictureLoader::failed);
    const PictureRequest passed = noisyJpeg("passed.jpg");
    loader.prefetch(passed);
    ASSERT_TRUE(test::waitUntil([&] { return loader.started(passed.key()); }));
    loader.keepPrefetches({});
    // A stopped decode sends no signal, so the test waits for the key to stop being pending and
    // then checks that neither spy counted anything.
    ASSERT_TRUE(test::waitUntil([&] { return !loader.pending(passed.key()); }, 20000));
    EXPECT_EQ(ready.count(), 0) << "stopped, not finished into the cache";
    EXPECT_FALSE(loader.contains(passed.key()));
    EXPECT_EQ(failed.count(), 0);

    EXPECT_FALSE(loader.get(passed)) << "a page asks for it after all";
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == 1; }, 20000));
    EXPECT_TRUE(loader.contains(passed.key()));
}

TEST_F(PictureLoaderTest, HeldBackgroundDecodesWaitWhileUrgentOnesGoAhead) {
    PictureLoader loader(64 << 20);
    QSignalSpy ready(&loader, &PictureLoader::ready);
    const PictureRequest neighbour = photo("neighbour.png", {10, 10}), landed = photo("landed.png", {10, 10});
    loader.holdBackground(true);
    loader.prefetch(neighbour);
    EXPECT_FALSE(loader.get(landed));
    ASSERT_TRUE(test::waitUntil([&] { return loader.contains(landed.key()); }));
    // The worker is free by now, so handling events gives the loader its chance to start the
    // neighbour wrongly.
    QCoreApplication::processEvents();
    EXPECT_FALSE(loader.started(neighbour.key())) << "held while the step is under way";
    // No request follows, so releasing the hold must itself set the queue going.
    loader.holdBackground(false);
    EXPECT_TRUE(test::waitUntil([&] { return loader.contains(neighbour.key()); }));
}

TEST_F(PictureLoaderTest, ABurstOfRequestsStartsOnlyOnceItIsOverAndThenThePageItLandedOn) {
    // Time moves only through advance, so the burst lasts exactly as long as the test wants. It is
    // declared before the loader that uses it and so outlives it.
    FakeScheduler sched;
    PictureLoader loader(64 << 20, sched);
    const PictureRequest passed = photo("passed.png", {600, 600}), landed = photo("landed.png", {600, 600});
    EXPECT_FALSE(loader.get(passed));
    EXPECT_FALSE(loader.get(landed));  // at the same instant: a burst
    loader.demote(passed.key());
    // However many events are handled, nothing may start while the clock stands still.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(loader.started(landed.key())) << "waits for the burst to end";
    EXPECT_FALSE(loader.started(passed.key()));
    sched.advance(PictureLoader::kBurstMs);
    EXPECT_TRUE(loader.started(landed.key()));
    EXPECT_FALSE(loader.started(passed.key())) << "the page passed over waits behind it";
    ASSERT_TRUE(test::waitUntil([&] { return loader.contains(passed.key()); }));

    // After a pause, a single request starts at once.
    sched.advance(1000);
    const PictureRequest alone = photo("alone.png", {600, 600});
    EXPECT_FALSE(loader.get(alone));
    // Either state will do, since the decode may begin and finish between two checks.
    EXPECT_TRUE(test::waitUntil([&] { return loader.started(alone.key()) || loader.contains(alone.key()); }));
}

}  // namespace
}  // namespace tovalin
