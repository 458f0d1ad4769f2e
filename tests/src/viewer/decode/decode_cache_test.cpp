/*
 * Checks how the cache shares, evicts and drops decodes. Each request passes a key and a function
 * that starts the decode, and the cache calls that function only when it holds nothing for the
 * key. The helper counts those calls and keeps the promises, so a test can tell a hit from a new
 * decode and can finish or fail a decode whenever it likes. Failures leave the cache through the
 * event loop, so tests must let events run before looking.
 */
#include "src/viewer/decode/decode_cache.h"

#include "src/viewer/decode/decode_error.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QPromise>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace tovalin {
namespace {

// Decodes that finish only when the test says so.
struct Decodes {
    // The newest promise for each key. A second start replaces the first, so a test that still
    // needs the older one must keep its own pointer.
    std::map<QString, std::shared_ptr<QPromise<Decoded>>> running;
    std::map<QString, int> starts;

    // Calling this starts nothing: the count goes up only when the cache runs the returned
    // function.
    DecodeCache::Start start(const QString& key) {
        return [this, key] {
            ++starts[key];
            auto p = std::make_shared<QPromise<Decoded>>();
            p->start();
            running[key] = p;
            return p->future();
        };
    }
    // The decode must have been started, since at() throws for an unknown key.
    void succeed(const QString& key, const QByteArray& bytes) {
        auto p = running.at(key);
        p->addResult(Decoded{bytes, 0});
        p->finish();
    }
    void fail(const QString& key) {
        auto p = running.at(key);
        p->setException(DecodeError(DecodeError::Kind::format, QStringLiteral("Could not read this TIFF")));
        p->finish();
    }
};

TEST(DecodeCache, ConcurrentRequestsShareOneDecode) {
    DecodeCache cache;
    Decodes d;
    const QFuture<Decoded> a = cache.get(QStringLiteral("t:/a"), d.start(QStringLiteral("t:/a")));
    const QFuture<Decoded> b = cache.get(QStringLiteral("t:/a"), d.start(QStringLiteral("t:/a")));
    EXPECT_EQ(d.starts[QStringLiteral("t:/a")], 1);
    d.succeed(QStringLiteral("t:/a"), "bytes");
    ASSERT_TRUE(test::waitUntil([&] { return a.isFinished() && b.isFinished(); }));
    EXPECT_EQ(a.result().bytes, QByteArray("bytes"));
    EXPECT_EQ(b.result().bytes, QByteArray("bytes"));
    // Finished results stay cached.
    (void)cache.get(QStringLiteral("t:/a"), d.start(QStringLiteral("t:/a")));
    EXPECT_EQ(d.starts[QStringLiteral("t:/a")], 1);
}

TEST(DecodeCache, KeepsTheSixMostRecentlyRequested) {
    DecodeCache cache;
    Decodes d;
    for (const char* k : {"1", "2", "3", "4", "5", "6"}) (void)cache.get(QString::fromLatin1(k), d.start(QString::fromLatin1(k)));
    const QFuture<Decoded> first = cache.get(QStringLiteral("1"), d.start(QStringLiteral("1")));  // now the most recent
    (void)cache.get(QStringLiteral("7"), d.start(QStringLiteral("7")));
    // Six is the limit. Asking for "1" again moved it behind "6", leaving "2" the oldest, so "7"
    // pushed out "2" and not "1".
    EXPECT_EQ(cache.keys(), QStringList({"3", "4", "5", "6", "1", "7"}));
    EXPECT_EQ(d.starts[QStringLiteral("1")], 1);

    // An evicted decode keeps running for whoever holds it.
    d.succeed(QStringLiteral("2"), "two");
    ASSERT_TRUE(test::waitUntil([&] { return d.running.at(QStringLiteral("2"))->future().isFinished(); }));
    EXPECT_EQ(d.running.at(QStringLiteral("2"))->future().result().bytes, QByteArray("two"));
    (void)cache.get(QStringLiteral("2"), d.start(QStringLiteral("2")));
    EXPECT_EQ(d.starts[QStringLiteral("2")], 2) << "an evicted key decodes again";
    // Still running: only "2" was completed, and the repeated request for "1" joined its first
    // decode.
    EXPECT_FALSE(first.isFinished());
}

TEST(DecodeCache, AFailedDecodeIsNotKept) {
    DecodeCache cache;
    Decodes d;
    const QFuture<Decoded> f = cache.get(QStringLiteral("h:/x.heic"), d.start(QStringLiteral("h:/x.heic")));
    d.fail(QStringLiteral("h:/x.heic"));
    // The entry goes a little after the failure, hence the wait. The future already handed out
    // keeps the error.
    ASSERT_TRUE(test::waitUntil([&] { return !cache.contains(QStringLiteral("h:/x.heic")); }));
    EXPECT_EQ(failureOf(f), std::optional<QString>(QStringLiteral("Could not read this TIFF")));
    (void)cache.get(QStringLiteral("h:/x.heic"), d.start(QStringLiteral("h:/x.heic")));
    EXPECT_EQ(d.starts[QStringLiteral("h:/x.heic")], 2);
}

TEST(DecodeCache, AnOldFailureDoesNotDropANewerDecodeOfTheSameKey) {
    // Room for one entry, so each new key evicts the one before it.
    DecodeCache cache(1);
    Decodes d;
    (void)cache.get(QStringLiteral("a"), d.start(QStringLiteral("a")));
    // Taken now, because the second decode of "a" replaces this entry in running.
    auto firstA = d.running.at(QStringLiteral("a"));
    (void)cache.get(QStringLiteral("b"), d.start(QStringLiteral("b")));  // evicts the first "a"
    (void)cache.get(QStringLiteral("a"), d.start(QStringLiteral("a")));  // a second decode of "a"
    ASSERT_EQ(d.starts[QStringLiteral("a")], 2);
    firstA->setException(DecodeError(DecodeError::Kind::format, QStringLiteral("late")));
    firstA->finish();
    // The watcher's notice is a posted event: deliver it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Dropping by key alone would let the first decode's late failure remove the second, which is
    // still running.
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
}

}  // namespace
}  // namespace tovalin
