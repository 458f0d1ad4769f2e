#include "src/viewer/decode/decode_pipeline.h"

#include "src/native/libheif.h"
#include "src/platform/android_bridge.h"
#include "src/platform/method_channel.h"
#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_fixture.h"
#include "support/test_support.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace tovalin {
namespace {

// The native side of the Android channel, scripted per method.
class FakeChannel : public MethodChannel {
public:
    std::map<QString, ChannelReply> replies;
    QStringList calls;
    QList<QVariant> arguments;

    QString name() const override { return QStringLiteral("fake"); }
    QFuture<ChannelReply> invokeMethod(const QString& method, const QVariant& args) override {
        calls << method;
        arguments << args;
        const auto it = replies.find(method);
        return QtFuture::makeReadyFuture(it != replies.end() ? it->second
                                                             : ChannelReply::fail(kNotImplemented, QStringLiteral("no")));
    }
    void setMethodCallHandler(Handler) override {}
};

template <typename T>
bool settle(const QFuture<T>& f) {
    return test::waitUntil([&] { return f.isFinished(); }, 30000);
}

QImage picture(const QFuture<Decoded>& f) {
    QImage img;
    if (f.resultCount() > 0) img.loadFromData(f.result().bytes);
    return img;
}

TEST(DecodePipeline, RawPreviewTurnsAsItsOrientationSays) {
    QTemporaryDir dir;
    const QByteArray jpeg = test::makeJpeg({64, 48});
    struct Case {
        std::optional<int> orientation;
        int turns;
    };
    const Case cases[] = {{std::nullopt, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 3}, {8, 3}, {9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation.value_or(-1));
        const QString path = dir.filePath(QStringLiteral("r%1.dng").arg(c.orientation.value_or(0)));
        test::writeFile(path, test::makeRawLike(jpeg, c.orientation, 100000));
        const QFuture<Decoded> f = decodeRawPreview(path);
        ASSERT_TRUE(settle(f));
        ASSERT_EQ(failureOf(f), std::nullopt);
        EXPECT_EQ(f.result().bytes, jpeg) << "the preview as stored";
        EXPECT_EQ(f.result().quarterTurns, c.turns);
    }
}

TEST(DecodePipeline, FailuresCarryTheirTexts) {
    QTemporaryDir dir;
    const QString noPreview = dir.filePath(QStringLiteral("empty.nef"));
    test::writeFile(noPreview, QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    const QString notTiff = dir.filePath(QStringLiteral("fake.tif"));
    test::writeFile(notTiff, QByteArray("GIF89a, not a tiff at all"));
    struct Case {
        const char* name;
        QFuture<Decoded> future;
        QString text;
    };
    const Case cases[] = {
        {"RAW without a JPEG", decodeRawPreview(noPreview), QStringLiteral("No embedded preview in this RAW file")},
        {"not a TIFF", decodeTiff(notTiff, 1024), QStringLiteral("Could not read this TIFF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settle(c.future));
        EXPECT_EQ(failureOf(c.future), std::optional<QString>(c.text));
    }
    for (QFuture<Decoded> missing : {decodeRawPreview(dir.filePath(QStringLiteral("gone.cr2"))),
                                     decodeTiff(dir.filePath(QStringLiteral("gone.tif")), 1024),
                                     decodeHeif(dir.filePath(QStringLiteral("gone.heic")), 1024)}) {
        ASSERT_TRUE(settle(missing));
        const std::optional<QString> why = failureOf(missing);
        ASSERT_TRUE(why.has_value());
        EXPECT_FALSE(why->isEmpty());
    }
}

TEST(DecodePipeline, TiffBecomesAnUprightBmpWithinMaxDim) {
    QTemporaryDir dir;
    test::TiffSpec s;
    s.width = 400;
    s.height = 300;
    s.bitsPerSample = 16;
    s.orientation = 6;
    s.rowsPerStrip = 16;
    const QImage q = test::quadrants({400, 300});
    s.pixel = [&](int x, int y) { return q.pixel(x, y); };
    const QString path = dir.filePath(QStringLiteral("a.tiff"));
    test::writeFile(path, test::makeTiff(s));
    const QFuture<Decoded> f = decodeTiff(path, 200);
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(failureOf(f), std::nullopt);
    EXPECT_EQ(f.result().quarterTurns, 0);
    EXPECT_TRUE(f.result().bytes.startsWith("BM"));
    const QImage img = picture(f);
    EXPECT_EQ(img.size(), QSize(150, 200));
    // Turned clockwise: the stored bottom-left (blue) is now the top-left.
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 255));
}

TEST(DecodePipeline, HeifThroughLibheifOrItsAbsence) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.heic"));
    if (!libheifAvailable()) {
        test::writeFile(path, "whatever");
        const QFuture<Decoded> f = decodeHeif(path, 1024);
        ASSERT_TRUE(settle(f));
        const std::optional<QString> why = failureOf(f);
        ASSERT_TRUE(why.has_value());
        EXPECT_TRUE(why->startsWith(QStringLiteral("libheif not available: "))) << why->toStdString();
        EXPECT_FALSE(libheifHasAv1());
        return;
    }
    if (!test::makeHeif(test::quadrants({400, 300}), path)) GTEST_SKIP() << "heif-enc could not make a HEIC";
    const QFuture<Decoded> f = decodeHeif(path, 200);
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(failureOf(f), std::nullopt);
    const QImage img = picture(f);
    EXPECT_EQ(img.size(), QSize(200, 150));
    EXPECT_GT(qRed(img.pixel(10, 10)), 200);

    const QString broken = dir.filePath(QStringLiteral("broken.heic"));
    test::writeFile(broken, QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24));
    const QFuture<Decoded> bad = decodeHeif(broken, 200);
    ASSERT_TRUE(settle(bad));
    const std::optional<QString> why = failureOf(bad);
    ASSERT_TRUE(why.has_value());
    EXPECT_TRUE(why->contains(QRegularExpression(QStringLiteral(R"(\(\d+/\d+\)$)")))) << why->toStdString();
}

TEST(DecodePipeline, DocumentUrisGoThroughTheBridge) {
    FakeChannel channel;
    AndroidBridge bridge(channel);
    const QString uri = QStringLiteral("content://tree/doc/1.dng");

    // No descriptor: fails without reading and without closing anything.
    channel.replies[QStringLiteral("openFds")] = ChannelReply::ok(QVariantList{-1});
    QFuture<Decoded> f = decodeRawPreview(uri, bridge);
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(failureOf(f), std::optional<QString>(QStringLiteral("Could not open this file")));
    EXPECT_EQ(channel.calls, QStringList{QStringLiteral("openFds")});

    // A descriptor: read through it, then closed.
    QTemporaryDir dir;
    const QByteArray jpeg = test::makeJpeg({32, 32});
    const QString file = dir.filePath(QStringLiteral("x.dng"));
    test::writeFile(file, test::makeRawLike(jpeg, 6));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    channel.calls.clear();
    channel.replies[QStringLiteral("openFds")] = ChannelReply::ok(QVariantList{fd});
    channel.replies[QStringLiteral("closeFds")] = ChannelReply::ok();
    f = decodeRawPreview(uri, bridge);
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(failureOf(f), std::nullopt);
    EXPECT_EQ(f.result().bytes, jpeg);
    EXPECT_EQ(f.result().quarterTurns, 1);
    EXPECT_EQ(channel.calls, QStringList({QStringLiteral("openFds"), QStringLiteral("closeFds")}));
    EXPECT_EQ(channel.arguments.last().toMap().value(QStringLiteral("fds")).toList(), QVariantList{fd});
    ::close(fd);

    // Bytes for the toolkit, as stored.
    channel.replies[QStringLiteral("readBytes")] = ChannelReply::ok(QByteArray("GIF89a..."));
    f = readForToolkit(QStringLiteral("content://tree/doc/2.gif"), bridge);
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(failureOf(f), std::nullopt);
    EXPECT_EQ(f.result().bytes, QByteArray("GIF89a..."));

    // On the desktop the bridge has no native side: a clear failure.
    f = readForToolkit(QStringLiteral("content://tree/doc/3.jpg"));
    ASSERT_TRUE(settle(f));
    EXPECT_TRUE(failureOf(f).has_value());
}

TEST(DecodePipeline, PlatformDecoderFallsBackToLibheifExceptForAvif) {
    FakeChannel channel;
    AndroidBridge bridge(channel);
    channel.replies[QStringLiteral("decodeImage")] = ChannelReply::fail(QStringLiteral("err"), QStringLiteral("refused"));
    channel.replies[QStringLiteral("readBytes")] = ChannelReply::ok(QByteArray("not a heif"));

    QFuture<Decoded> f = decodePlatform(QStringLiteral("content://d/a.avif"), 1024, QStringLiteral("avif"), bridge);
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(failureOf(f), std::optional<QString>(QStringLiteral("refused")));
    EXPECT_EQ(channel.calls, QStringList{QStringLiteral("decodeImage")}) << "no libheif attempt for AVIF";

    channel.calls.clear();
    f = decodePlatform(QStringLiteral("content://d/a.heic"), 1024, QStringLiteral("heic"), bridge);
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(channel.calls, QStringList({QStringLiteral("decodeImage"), QStringLiteral("readBytes")}));
    const std::optional<QString> why = failureOf(f);
    ASSERT_TRUE(why.has_value()) << "libheif's own failure on bytes that are no HEIF";
    if (!libheifAvailable()) {
        EXPECT_TRUE(why->startsWith(QStringLiteral("libheif not available: ")));
    } else {
        EXPECT_TRUE(why->startsWith(QStringLiteral("read: "))) << why->toStdString();
    }

    channel.replies[QStringLiteral("decodeImage")] = ChannelReply::ok(QByteArray("JPEGBYTES"));
    f = decodePlatform(QStringLiteral("content://d/b.heic"), 1024, QStringLiteral("heic"), bridge);
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(failureOf(f), std::nullopt);
    EXPECT_EQ(f.result().bytes, QByteArray("JPEGBYTES"));
}

TEST(DecodePipeline, ReadSourceReadsTheWholeFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    const QByteArray data(100000, 'z');
    test::writeFile(path, data);
    const QFuture<QByteArray> f = readSource(path);
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(f.result(), data);
}

}  // namespace
}  // namespace tovalin
