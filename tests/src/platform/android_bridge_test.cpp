/*
 * Runs an AndroidBridge against a FakeNativeSide, which records the outgoing calls and sends
 * batches back as the native side would. The tests but the last build the fake first and hand it
 * to the bridge, then read the requests from native.calls and settle them through answer or reply.
 * Scan results travel the other way: the fake calls the handler the bridge has set, and the
 * batch's token decides which stream from safScan emits it. The last test uses an unconnected
 * channel instead, where both a scan and a plain call have to fail.
 */
#include "src/platform/android_bridge.h"
#include "src/platform/android_fake_native.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::FakeNativeSide;

// What one stream has emitted so far. The ends are counted, not flagged, so that a second end for
// the same scan would show.
struct Collected {
    std::vector<SafBatch> batches;
    int ended = 0;
};

// Both lambdas hold `into` by reference, so it must live for as long as the stream may emit. Only
// signals emitted after this call are gathered, so it has to come before the first batch is sent.
void collect(SafScanStream* stream, Collected& into) {
    QObject::connect(stream, &SafScanStream::batch, [&into](const SafBatch& b) { into.batches.push_back(b); });
    QObject::connect(stream, &SafScanStream::ended, [&into] { ++into.ended; });
}

// Tokens count up from 1 in the order of the safScan calls, which is why the batches below can
// name their stream as 1 or 2.
TEST(AndroidBridge, ScansGetTheirOwnTokensAndBatches) {
    FakeNativeSide native;
    AndroidBridge bridge(native);
    auto first = bridge.safScan(QStringLiteral("content://tree/A"));
    auto second = bridge.safScan(QStringLiteral("content://tree/B"));
    ASSERT_EQ(native.calls.size(), 2u);
    EXPECT_EQ(native.calls[0].method, QStringLiteral("safScan"));
    EXPECT_EQ(native.calls[0].args.value(QStringLiteral("uri")).toString(), QStringLiteral("content://tree/A"));
    EXPECT_EQ(native.calls[0].args.value(QStringLiteral("token")).toLongLong(), 1);
    EXPECT_EQ(native.calls[1].args.value(QStringLiteral("token")).toLongLong(), 2);

    Collected a, b;
    collect(first.get(), a);
    collect(second.get(), b);
    const QVariantList rowsB{test::safRow("x.jpg", "content://x", "", 10, 1000)};
    // The two scans are interleaved on purpose: token 2, then 1, then 2 again. Stream b must end
    // up with two batches and one end, stream a with one batch and no end.
    EXPECT_FALSE(native.sendBatch(2, rowsB, false).error);
    // A batch without rows still has to reach its stream, since it may carry an error count, here
    // 3.
    EXPECT_FALSE(native.sendBatch(1, {}, false, 3).error);
    EXPECT_FALSE(native.sendBatch(2, {}, true).error);
    ASSERT_EQ(b.batches.size(), 2u);
    EXPECT_EQ(b.batches[0].rows, rowsB);
    EXPECT_TRUE(b.batches[1].done);
    EXPECT_EQ(b.ended, 1);
    ASSERT_EQ(a.batches.size(), 1u);
    EXPECT_EQ(a.batches[0].errors, 3);
    EXPECT_EQ(a.ended, 0);

    // After its done batch a token is forgotten; a token never handed out was
    // never known. Both are answered without effect.
    EXPECT_FALSE(native.sendBatch(2, rowsB, true).error);
    EXPECT_FALSE(native.sendBatch(99, rowsB, true).error);
    EXPECT_EQ(b.batches.size(), 2u);
    EXPECT_EQ(b.ended, 1);
}

TEST(AndroidBridge, MalformedBatchIsAnErrorOfTheCallAndAppendsNothing) {
    FakeNativeSide native;
    AndroidBridge bridge(native);
    auto stream = bridge.safScan(QStringLiteral("content://tree/A"));
    Collected got;
    collect(stream.get(), got);
    // Token 1 is the one a new bridge gives its first scan. The errors and ms values are plain
    // ints here but qint64 in sendBatch, so the bridge has to take either width.
    const QVariantMap good{{"token", qint64{1}}, {"rows", QVariantList{}}, {"done", false}, {"errors", 0}, {"ms", 1}};
    struct Case {
        const char* trap;
        QString key;
        QVariant value;
    } cases[] = {
        {"rows not a list", "rows", QStringLiteral("x")},
        {"a row not a map", "rows", QVariantList{QStringLiteral("x")}},
        {"done not a boolean", "done", 1},
        {"errors not an integer", "errors", QStringLiteral("0")},
        {"ms a double", "ms", 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        QVariantMap args = good;
        // Replaces the value of a key already in the map, so each case differs from the good batch
        // in one value and the error can only come from that.
        args.insert(c.key, c.value);
        const ChannelReply r = native.send(QStringLiteral("safBatch"), args);
        EXPECT_TRUE(r.error.has_value());
    }
    // Checked once after the loop: none of the five bad calls may have reached the stream, not
    // even with the values that were well formed.
    EXPECT_TRUE(got.batches.empty());
    // The scan is still open: a well-formed batch goes through.
    EXPECT_FALSE(native.send(QStringLiteral("safBatch"), good).error);
    EXPECT_EQ(got.batches.size(), 1u);
    // Any other method is answered with nothing.
    const ChannelReply other = native.send(QStringLiteral("somethingElse"), QVariantMap{});
    EXPECT_FALSE(other.error);
    EXPECT_TRUE(other.value.isNull());
}

TEST(AndroidBridge, CallsCarryTheirArgumentsAndCheckTheirResults) {
    FakeNativeSide native;
    // Answers by method name. A method not named here, such as closeFds, gets a success without a
    // value.
    native.answer = [](const QString& method, const QVariantMap&) -> std::optional<ChannelReply> {
        // The list has two entries whatever was asked, so it fits the call with two uris and is
        // too short for the one with three.
        if (method == QLatin1String("openFds")) return ChannelReply::ok(QVariantList{7, -1});
        if (method == QLatin1String("readBytes")) return ChannelReply::ok();  // no result
        if (method == QLatin1String("decodeImage")) return ChannelReply::fail("E_DECODE", "cannot decode");
        return ChannelReply::ok();
    };
    AndroidBridge bridge(native);

    const auto fds = bridge.openFds({QStringLiteral("content://a"), QStringLiteral("content://b")}).result();
    ASSERT_TRUE(fds.ok());
    // The -1 is handed on in its place and not dropped, so each entry still lines up with the uri
    // at the same index.
    EXPECT_EQ(*fds.value, (QList<int>{7, -1}));
    EXPECT_EQ(native.calls.back().args.value("uris").toList(), (QVariantList{"content://a", "content://b"}));

    // A short answer would pair descriptors with the wrong files.
    EXPECT_FALSE(bridge.openFds({"content://a", "content://b", "content://c"}).result().ok());

    // Here a -1 is left out before the call goes out: {3, -1, 5} is sent as {3, 5}. A list that
    // came from openFds can thus be passed back as it is.
    const auto closed = bridge.closeFds({3, -1, 5}).result();
    EXPECT_TRUE(closed.ok());
    EXPECT_EQ(native.calls.back().method, QStringLiteral("closeFds"));
    EXPECT_EQ(native.calls.back().args.value("fds").toList(), (QVariantList{3, 5}));

    // The same empty success that closeFds accepts is an error for a call that must return data,
    // and the bridge supplies the code itself.
    const auto bytes = bridge.readBytes(QStringLiteral("content://a")).result();
    EXPECT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error.code, QStringLiteral("noResult"));

    // An error from the native side keeps its own code on the way to the caller.
    const auto image = bridge.decodeImage(QStringLiteral("content://a"), 2048).result();
    EXPECT_FALSE(image.ok());
    EXPECT_EQ(image.error.code, QStringLiteral("E_DECODE"));
    EXPECT_EQ(native.calls.back().args.value("maxDim").toInt(), 2048);
    EXPECT_EQ(native.calls.back().args.value("src").toString(), QStringLiteral("content://a"));
}

TEST(AndroidBridge, PendingReplyCompletesLater) {
    FakeNativeSide native;
    // An empty optional makes the fake keep the promise in native.calls, where reply(0, ...) later
    // finds it. It can be answered once, as reply moves the promise out.
    native.answer = [](const QString&, const QVariantMap&) { return std::optional<ChannelReply>(); };
    AndroidBridge bridge(native);
    auto future = bridge.readBytes(QStringLiteral("content://a"));
    EXPECT_FALSE(future.isFinished());
    native.reply(0, ChannelReply::ok(QByteArray("abc")));
    ASSERT_TRUE(test::waitUntil([&] { return future.isFinished(); }));
    EXPECT_EQ(*future.result().value, QByteArray("abc"));
}

TEST(AndroidBridge, WithoutNativeSideTheScanStreamFails) {
    auto channel = makeUnconnectedChannel(QString::fromLatin1(AndroidBridge::kChannelName));
    // The bridge works on the channel by reference, so the channel is declared first and outlives
    // it.
    AndroidBridge bridge(*channel);
    auto stream = bridge.safScan(QStringLiteral("content://tree/A"));
    QSignalSpy failed(stream.get(), &SafScanStream::failed);
    // Reported after the caller had the chance to listen.
    EXPECT_EQ(failed.count(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return failed.count() == 1; }));
    // A plain call has no stream to report through, so its failure comes in the result.
    EXPECT_FALSE(bridge.openFds({QStringLiteral("content://a")}).result().ok());
}

}  // namespace
}  // namespace tovalin
