/*
 * Runs the asynchronous decoders to a finished future and checks what arrives: picture size,
 * orientation, failure text and the order of quick and full results. A typical test writes a
 * fixture into a temporary directory, starts a decode, waits with settle(), rules out a failure
 * with failureOf() and only then looks at pixels through picture(). That order matters, because
 * taking a result from an unfinished future blocks and from a failed one throws. The Android paths
 * run against FakeChannel, which answers from a table and logs its calls, while the HEIF tests
 * branch or skip when libheif or its encoder is absent.
 */
#include "src/viewer/decode/decode_pipeline.h"

#include "src/native/libheif.h"
#include "src/platform/android_bridge.h"
#include "src/platform/method_channel.h"
#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_fixture.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <QSemaphore>
#include <QThreadPool>
#include <QTransform>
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
    // Answers by method name, which a test may replace between two decodes.
    std::map<QString, ChannelReply> replies;
    // Grows in step with `arguments`: entry i of one belongs to entry i of the other. No lock
    // guards them, so the tests read and clear them only once the decode's future has finished.
    QStringList calls;
    QList<QVariant> arguments;

    QString name() const override { return QStringLiteral("fake"); }
    // Logs the call before looking up the answer, so that a method without a scripted reply, which
    // fails with kNotImplemented, still shows in `calls`. The future is ready on return, so there
    // is no wait for a native side.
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
    // A failed future counts as finished too, so true means only that the outcome can be read;
    // whether it is a picture is for failureOf() to tell.
    return test::waitUntil([&] { return f.isFinished(); }, 30000);
}

QImage picture(const QFuture<Decoded>& f) {
    // A decode delivers either a ready image or encoded bytes, and this gives a QImage for both.
    // It is null when there is no full result or when the bytes cannot be decoded, which
    // expectQuadrants() and the size checks then report.
    const std::optional<Decoded> full = fullResult(f);
    if (!full) return {};
    if (!full->image.isNull()) return full->image;
    QImage img;
    img.loadFromData(full->bytes);
    return img;
}

QByteArray jpegOf(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return out;
}

// The quadrant colours of `image` match those of `expected` (both upright).
void expectQuadrants(const QImage& image, const QImage& expected) {
    ASSERT_FALSE(image.isNull());
    // Samples the centre of each quadrant by fractions of the size, so the two images may differ
    // in scale and the blur that scaling and JPEG leave along the seams is not touched. The
    // tolerance of 40 absorbs compression error yet still tells the four colours apart.
    for (const QPointF at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QRgb got = image.pixel(int(at.x() * image.width()), int(at.y() * image.height()));
        const QRgb want = expected.pixel(int(at.x() * expected.width()), int(at.y() * expected.height()));
        SCOPED_TRACE(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y()).toStdString());
        EXPECT_NEAR(qRed(got), qRed(want), 40);
        EXPECT_NEAR(qGreen(got), qGreen(want), 40);
        EXPECT_NEAR(qBlue(got), qBlue(want), 40);
    }
}

// Clockwise quarter turns for each EXIF orientation; mirroring is not shown.
struct Orientation {
    // No value means a file without an orientation tag.
    std::optional<int> value;
    int turns;
};
// The mirrored orientations expect just the turn of their pair, so 5 turns like 6 and 7 like 8.
// The value 9 lies outside the EXIF range of 1 to 8 and is expected to leave the picture as
// stored.
const Orientation kOrientations[] = {{std::nullopt, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 2},
                                     {5, 1},            {6, 1}, {7, 3}, {8, 3}, {9, 0}};

TEST(DecodePipeline, RawPreviewIsScaledToItsShownWidthAndUprightInEveryOrientation) {
    // 400 x 300 stored; at maxDim 100 the shown width is 100 whichever way
    // it turns, and the turn comes after the scaling.
    QTemporaryDir dir;
    const QImage stored = test::quadrants({400, 300});
    const QByteArray jpeg = jpegOf(stored);
    // 100 forces a reduction, while 4096 exceeds the stored width and has to leave the size as it
    // is rather than enlarge the picture.
    for (const int maxDim : {100, 4096}) {
        for (const Orientation& c : kOrientations) {
            SCOPED_TRACE(QStringLiteral("orientation %1, maxDim %2").arg(c.value.value_or(-1)).arg(maxDim).toStdString());
            const QString path = dir.filePath(QStringLiteral("r%1.dng").arg(c.value.value_or(0)));
            // The padding to 100000 bytes puts other data behind the JPEG, so the preview has to
            // be found by its offset and length rather than by reading to the end of the file.
            test::writeFile(path, test::makeRawLike(jpeg, c.value, 100000));
            const QFuture<Decoded> f = decodeRawPreview(path, maxDim);
            ASSERT_TRUE(settle(f));
            ASSERT_EQ(failureOf(f), std::nullopt);
            EXPECT_EQ(f.resultCount(), 1) << "one preview: no quick look";
            // QTransform turns clockwise for positive angles, because the y axis points down in an
            // image.
            const QImage upright = stored.transformed(QTransform().rotate(90.0 * c.turns));
            const QImage shown = picture(f);
            // The limit applies to the width after turning: 400 x 300 becomes 100 x 75, but turned
            // to 300 x 400 it becomes 100 x 133, taller than maxDim.
            const QSize expected = maxDim == 100 ? (c.turns % 2 ? QSize(100, 133) : QSize(100, 75)) : upright.size();
            EXPECT_EQ(shown.size(), expected);
            expectQuadrants(shown, upright);
        }
    }
}

TEST(DecodePipeline, RawQuickLookIsTheSmallPreviewUprightAtTheFullPicturesSize) {
    QTemporaryDir dir;
    const QImage stored = test::quadrants({800, 600});
    // Both previews have the ratio 4:3, so the small one can be stretched to the large one's size
    // without distortion.
    const QByteArray large = jpegOf(stored), thumb = jpegOf(test::quadrants({160, 120}));
    for (const Orientation& c : kOrientations) {
        // makeRawWithThumbnail() writes an orientation entry in any case, so the row without a tag
        // cannot be built here.
        if (!c.value) continue;
        SCOPED_TRACE(*c.value);
        const QString path = dir.filePath(QStringLiteral("q%1.nef").arg(*c.value));
        test::writeFile(path, test::makeRawWithThumbnail(large, thumb, *c.value));
        const std::optional<Decoded> look = rawQuickLook(path, 400);
        ASSERT_TRUE(look.has_value());
        EXPECT_TRUE(look->quick);
        const QImage upright = stored.transformed(QTransform().rotate(90.0 * c.turns));
        // The 160 x 120 thumbnail is enlarged to what the 800 x 600 preview will measure: 400 x
        // 300 upright or, from 600 x 800, 400 x 533. The viewer can then swap one for the other
        // without a jump in size.
        EXPECT_EQ(look->image.size(), c.turns % 2 ? QSize(400, 533) : QSize(400, 300)) << "the full picture's size";
        expectQuadrants(look->image, upright);

        const QFuture<Decoded> f = decodeRawPreview(path, 400);
        ASSERT_TRUE(settle(f));
        const std::optional<Decoded> full = fullResult(f);
        ASSERT_TRUE(full.has_value()) << "the last result is the full picture";
        EXPECT_FALSE(full->quick);
        EXPECT_EQ(full->image.size(), look->image.size());
        // Whether the quick look wins the race is left open here. With a single result the loop
        // body does not run; with two, the first has to be the quick one.
        for (int i = 0; i + 1 < f.resultCount(); ++i) EXPECT_TRUE(f.resultAt(i).quick) << "only a quick look before it";
    }
    // A file with one preview has no quick look: it would be the picture itself.
    const QString single = dir.filePath(QStringLiteral("single.dng"));
    test::writeFile(single, test::makeRawLike(large, 6));
    EXPECT_FALSE(rawQuickLook(single, 400).has_value());
    EXPECT_FALSE(rawQuickLook(dir.filePath(QStringLiteral("gone.nef")), 400).has_value());
}

TEST(DecodePipeline, AQuickLookIsReportedOnlyBeforeTheFullPicture) {
    struct Case {
        const char* name;
        bool quickFirst;
        bool quickGives;
        bool fullFails;
        // Counts the quick look, if it was reported, together with the full picture.
        int results;  // in the finished future
    };
    const Case cases[] = {
        {"quick look first", true, true, false, 2},
        {"full picture first: the late quick look is dropped", false, true, false, 1},
        {"no quick look", true, false, false, 1},
        {"quick look, then the decode fails", true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each semaphore holds back one of the two jobs until the test lets it go, which makes the
        // order of the race certain. They are shared because the lambdas run on other threads and
        // keep their own copies.
        auto goQuick = std::make_shared<QSemaphore>(), goFull = std::make_shared<QSemaphore>();
        const QFuture<Decoded> f = withQuickLook(
            [goFull, c]() -> Decoded {
                goFull->acquire();
                if (c.fullFails) throw DecodeError(DecodeError::Kind::format, QStringLiteral("broken"));
                // The flag is wrong on purpose, here and in the quick job below: withQuickLook()
                // has to set it from the role of the job, not pass on what the job returned.
                return Decoded{QByteArray("full"), 0, QImage(), true};
            },
            [goQuick, c]() -> std::optional<Decoded> {
                goQuick->acquire();
                if (!c.quickGives) return std::nullopt;
                return Decoded{QByteArray("quick"), 0, QImage(), false};
            });
        if (c.quickFirst) {
            goQuick->release();
            if (c.quickGives) {
                // The full job may start only once the quick result is visible, otherwise both
                // could finish in either order. When no quick look comes there is nothing to wait
                // for.
                ASSERT_TRUE(test::waitUntil([&] { return f.resultCount() == 1; }, 10000));
            }
            goFull->release();
        } else {
            goFull->release();
            // The future has to be finished before the quick job is let go, so that its result
            // arrives certainly too late.
            ASSERT_TRUE(settle(f));
            goQuick->release();
        }
        // Without this wait a late quick look could still be on its way when the results are
        // counted, and the check that it is dropped would pass by luck.
        decodePool().waitForDone();  // both sides have had their say
        ASSERT_TRUE(f.isFinished());
        if (c.fullFails) {
            EXPECT_EQ(failureOf(f), std::optional<QString>(QStringLiteral("broken")));
            // The quick look that was reported before the error must not pass for the full
            // picture.
            EXPECT_FALSE(fullResult(f).has_value());
            continue;
        }
        ASSERT_EQ(f.resultCount(), c.results);
        EXPECT_EQ(f.resultAt(c.results - 1).bytes, QByteArray("full"));
        EXPECT_FALSE(f.resultAt(c.results - 1).quick) << "the full picture is never marked quick";
        if (c.results == 2) {
            EXPECT_EQ(f.resultAt(0).bytes, QByteArray("quick"));
            EXPECT_TRUE(f.resultAt(0).quick);
        }
    }
}

TEST(DecodePipeline, FailuresCarryTheirTexts) {
    QTemporaryDir dir;
    const QString noPreview = dir.filePath(QStringLiteral("empty.nef"));
    // A well-formed header that points to an IFD at byte 8 with zero entries and no successor: the
    // structure can be read, but no JPEG is found in it.
    test::writeFile(noPreview, QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    const QString notTiff = dir.filePath(QStringLiteral("fake.tif"));
    test::writeFile(notTiff, QByteArray("GIF89a, not a tiff at all"));
    struct Case {
        const char* name;
        QFuture<Decoded> future;
        QString text;
    };
    // Both decodes start while the array is being built and run side by side; the loop only
    // collects them.
    const Case cases[] = {
        {"RAW without a JPEG", decodeRawPreview(noPreview, 1024),
         QStringLiteral("No embedded preview in this RAW file")},
        {"not a TIFF", decodeTiff(notTiff, 1024), QStringLiteral("Could not read this TIFF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settle(c.future));
        EXPECT_EQ(failureOf(c.future), std::optional<QString>(c.text));
    }
    for (QFuture<Decoded> missing : {decodeRawPreview(dir.filePath(QStringLiteral("gone.cr2")), 1024),
                                     decodeTiff(dir.filePath(QStringLiteral("gone.tif")), 1024),
                                     decodeHeif(dir.filePath(QStringLiteral("gone.heic")), 1024)}) {
        ASSERT_TRUE(settle(missing));
        const std::optional<QString> why = failureOf(missing);
        ASSERT_TRUE(why.has_value());
        // Only the presence of a text is checked, since the reason differs by decoder, and for
        // HEIF also by whether libheif is there.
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
    // The turn is already in the pixels, so no quarter turns may be left over, or the picture
    // would be rotated twice.
    EXPECT_EQ(f.result().quarterTurns, 0);
    EXPECT_TRUE(f.result().bytes.startsWith("BM"));
    const QImage img = picture(f);
    // Orientation 6 makes 300 x 400 of the stored 400 x 300, and here maxDim bounds the longer
    // side: 200 high gives 150 wide. A RAW preview would be bounded by its width instead.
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
        // AV1 support is part of libheif, so it cannot be reported without the library.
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
    // A lone file type box of 24 (0x18) bytes: it names itself HEIC, but no picture follows. The
    // literal is split because the f of ftyp would otherwise be read as a further digit of the hex
    // escape.
    test::writeFile(broken, QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24));
    const QFuture<Decoded> bad = decodeHeif(broken, 200);
    ASSERT_TRUE(settle(bad));
    const std::optional<QString> why = failureOf(bad);
    ASSERT_TRUE(why.has_value());
    // The text has to end in two numbers such as (2/100), so that a report from a user still
    // carries libheif's error codes.
    EXPECT_TRUE(why->contains(QRegularExpression(QStringLiteral(R"(\(\d+/\d+\)$)")))) << why->toStdString();
}

TEST(DecodePipeline, HeifQuickLookIsItsThumbnailAtTheFullPicturesSize) {
    if (!libheifAvailable()) GTEST_SKIP() << "libheif absent";
    QTemporaryDir dir;
    const QImage stored = test::quadrants({400, 300});
    const QString with = dir.filePath(QStringLiteral("t.heic")), without = dir.filePath(QStringLiteral("n.heic"));
    // The same picture with and without a thumbnail item, so that the thumbnail alone decides
    // whether there is a quick look.
    if (!test::makeHeif(stored, with, false, 64) || !test::makeHeif(stored, without))
        GTEST_SKIP() << "heif-enc could not make a HEIC";
    const std::optional<Decoded> look = heifQuickLook(with, 200);
    ASSERT_TRUE(look.has_value());
    EXPECT_TRUE(look->quick);
    EXPECT_EQ(look->image.size(), QSize(200, 150)) << "scaled up from 64 x 48";
    expectQuadrants(look->image, stored);
    EXPECT_FALSE(heifQuickLook(without, 200).has_value());

    const QFuture<Decoded> f = decodeHeif(with, 200);
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(failureOf(f), std::nullopt);
    EXPECT_FALSE(f.resultAt(f.resultCount() - 1).quick) << "the picture comes last";
    expectQuadrants(picture(f), stored);
}

TEST(DecodePipeline, DocumentUrisGoThroughTheBridge) {
    FakeChannel channel;
    AndroidBridge bridge(channel);
    const QString uri = QStringLiteral("content://tree/doc/1.dng");

    // No descriptor: fails without reading and without closing anything.
    channel.replies[QStringLiteral("openFds")] = ChannelReply::ok(QVariantList{-1});
    QFuture<Decoded> f = decodeRawPreview(uri, 1024, bridge);
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(failureOf(f), std::optional<QString>(QStringLiteral("Could not open this file")));
    // The exact list shows that neither a read nor a closeFds call followed the invalid
    // descriptor.
    EXPECT_EQ(channel.calls, QStringList{QStringLiteral("openFds")});

    // A descriptor: read through it, then closed.
    QTemporaryDir dir;
    const QByteArray jpeg = test::makeJpeg({32, 32});
    const QString file = dir.filePath(QStringLiteral("x.dng"));
    test::writeFile(file, test::makeRawLike(jpeg, 6));
    // A real descriptor, because the decoder reads through it. The scripted closeFds only answers
    // and closes nothing, so the test closes the descriptor itself further down.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Drops the call logged by the first part, so that the list below covers this decode alone.
    channel.calls.clear();
    channel.replies[QStringLiteral("openFds")] = ChannelReply::ok(QVariantList{fd});
    channel.replies[QStringLiteral("closeFds")] = ChannelReply::ok();
    f = decodeRawPreview(uri, 1024, bridge);
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(failureOf(f), std::nullopt);
    EXPECT_EQ(picture(f).size(), QSize(32, 32)) << "decoded through the descriptor";
    EXPECT_EQ(channel.calls, QStringList({QStringLiteral("openFds"), QStringLiteral("closeFds")}));
    // The descriptor handed back has to be the one that was opened, or the app would leak one and
    // close another.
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
    // The platform refuses both files below; what differs is whether a second attempt follows.
    channel.replies[QStringLiteral("decodeImage")] = ChannelReply::fail(QStringLiteral("err"), QStringLiteral("refused"));
    channel.replies[QStringLiteral("readBytes")] = ChannelReply::ok(QByteArray("not a heif"));

    QFuture<Decoded> f = decodePlatform(QStringLiteral("content://d/a.avif"), 1024, QStringLiteral("avif"), bridge);
    ASSERT_TRUE(settle(f));
    // With no fallback for AVIF, the platform's own text has to reach the user unchanged.
    EXPECT_EQ(failureOf(f), std::optional<QString>(QStringLiteral("refused")));
    EXPECT_EQ(channel.calls, QStringList{QStringLiteral("decodeImage")}) << "no libheif attempt for AVIF";

    channel.calls.clear();
    f = decodePlatform(QStringLiteral("content://d/a.heic"), 1024, QStringLiteral("heic"), bridge);
    ASSERT_TRUE(settle(f));
    // For HEIC the refusal is followed by fetching the bytes for libheif, so the final failure
    // comes from that second attempt and not from the platform.
    EXPECT_EQ(channel.calls, QStringList({QStringLiteral("decodeImage"), QStringLiteral("readBytes")}));
    const std::optional<QString> why = failureOf(f);
    ASSERT_TRUE(why.has_value()) << "libheif's own failure on bytes that are no HEIF";
    if (!libheifAvailable()) {
        EXPECT_TRUE(why->startsWith(QStringLiteral("libheif not available: ")));
    } else {
        EXPECT_TRUE(why->startsWith(QStringLiteral("read: "))) << why->toStdString();
    }

    // Once the platform succeeds, its bytes are the result as they are; they need not even be a
    // valid JPEG for this check.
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
