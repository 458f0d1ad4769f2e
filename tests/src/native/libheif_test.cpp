/*
 * Exercises the LibHeif binding twice: first against a scripted table of library calls, then
 * against the real libheif where this run has one. In the first half a LibHeif is built from
 * Fake::api(), a test sets Fake's static fields, calls a decode, and compares the pixels, the
 * exception text and the logged calls. Those fields are shared by all the scripted tests, so
 * Fake::reset has to run before each decode and any special setting has to come after it. The
 * second half makes its pictures with the heif-enc program or reads stored samples, and skips when
 * the library, the program or the samples are absent.
 */
#include "src/meta/heif_items.h"
#include "src/meta/random_read.h"
#include "src/native/libheif.h"

#include "src/native/dynamic_library.h"
#include "src/native/heif_exception.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tovalin {
namespace {

// A scripted stand-in for libheif: objects are tags, every call is logged, and
// any step can be made to fail, so that error texts and releases on every
// path are checked without the real library.
struct Fake {
    // Entries stand in call order, which lets tests address them by position: a decode puts
    // "alloc" at index 0 and its read at index 1.
    static inline std::vector<std::string> log;
    // Compared with the step name in result(). The empty string matches no step, so every call
    // succeeds.
    static inline std::string failAt;
    // May be null: one case checks how an error that carries no text is formatted.
    static inline const char* message = nullptr;
    static inline int width = 4, height = 2;
    static inline bool noPlane = false;
    // Backs the pointer that imageGetPlaneReadonly hands out, so it must outlive that call.
    // makePlane overwrites it, which means only the plane asked for last is valid.
    static inline std::vector<std::uint8_t> plane;
    static inline int stride = 0;
    // Stays {0, 0} until imageScaleImage is called, and that is how a test sees that no scaling
    // took place.
    static inline int scaledTo[2] = {0, 0};
    static inline int thumbnails = 0;

    // Puts the script back to "everything succeeds" for a picture of w x h. The statics outlive a
    // test, so a leftover failAt or log would leak into the next case. The plane and stride are
    // left alone because makePlane rewrites both before they are handed out.
    static void reset(int w, int h) {
        log.clear();
        failAt.clear();
        message = "boom";
        width = w;
        height = h;
        noPlane = false;
        scaledTo[0] = scaledTo[1] = 0;
        thumbnails = 0;
    }
    // Codes 7 and 42 are arbitrary but distinct, so "(7/42)" in an expected text also proves that
    // code and subcode are not swapped.
    static HeifError result(const char* step) {
        if (failAt == step) return {7, 42, message};
        return {0, 0, nullptr};
    }
    // The pointer is a small number in disguise and must not be dereferenced; name() turns it back
    // into a word for the log.
    static void* tag(std::intptr_t v) { return reinterpret_cast<void*>(v); }
    static std::string name(const void* p) {
        switch (reinterpret_cast<std::intptr_t>(p)) {
        case 1: return "context";
        case 2: return "handle";
        case 3: return "image";
        case 4: return "scaled";
        case 5: return "thumbnail";
        }
        // A null or foreign pointer ends up here, so releasing one would log "release ?" and break
        // the comparison with the expected list.
        return "?";
    }
    // The current image's plane: a distinct value per byte, with row padding.
    static void makePlane(int w, int h) {
        // Eight bytes more than the pixels need, so a copy that ignores the stride shifts every
        // row after the first. For width 1024 the stride is 4104 while a packed row is 4096.
        stride = w * 4 + 8;
        plane.assign(std::size_t(stride) * h, 0xEE);
        // The sum is cut to eight bits: row 1, byte 5 holds 21. The padding keeps 0xEE.
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * 4; ++i) plane[std::size_t(y) * stride + i] = std::uint8_t(y * 16 + i);
    }

    // The lambdas capture nothing and read the statics when they are called. A LibHeif built once
    // therefore follows each later reset() and failAt without being built again.
    static HeifApi api() {
        HeifApi a;
        a.contextAlloc = [] { log.push_back("alloc"); return tag(1); };
        a.contextFree = [](void* p) { log.push_back("free " + name(p)); };
        a.contextReadFromFile = [](void*, const char* path, const void*) {
            log.push_back(std::string("read file ") + path);
            return result("read");
        };
        a.contextReadFromMemoryWithoutCopy = [](void*, const void*, std::size_t n, const void*) {
            log.push_back("read memory " + std::to_string(n));
            return result("read");
        };
        // The out pointer is written on success only, here and in the other creating calls. A
        // failed step thus yields no object, and the expected release lists hold only what earlier
        // steps made.
        a.contextGetPrimaryImageHandle = [](void*, void** h) {
            HeifError e = result("primary image");
            if (e.code == 0) *h = tag(2);
            return e;
        };
        // Logged before the outcome is known, so a failing attempt shows up too. The suffix tells
        // a decode of the thumbnail's handle from one of the primary handle.
        a.decodeImage = [](const void* handle, void** img, std::int32_t cs, std::int32_t chroma, const void*) {
            log.push_back("decode " + std::to_string(cs) + "/" + std::to_string(chroma) +
                          (name(handle) == "thumbnail" ? " thumbnail" : ""));
            HeifError e = result("decode");
            if (e.code == 0) *img = tag(3);
            return e;
        };
        // Records the requested size even when the step is scripted to fail; the plane of the
        // scaled image is later made in this size.
        a.imageScaleImage = [](const void*, void** out, std::int32_t w, std::int32_t h, const void*) {
            scaledTo[0] = w;
            scaledTo[1] = h;
            HeifError e = result("scale");
            if (e.code == 0) *out = tag(4);
            return e;
        };
        // Answers for channel 10 alone; any other channel gets null, just as noPlane does. The
        // pointer and stride describe the scaled size for the scaled image and width x height for
        // any other.
        a.imageGetPlaneReadonly = [](const void* img, std::int32_t channel, std::int32_t* s) -> const std::uint8_t* {
            if (noPlane || channel != 10) return nullptr;
            if (name(img) == "scaled") makePlane(scaledTo[0], scaledTo[1]);
            else makePlane(width, height);
            *s = stride;
            return plane.data();
        };
        // The image argument is ignored, so even the scaled image reports the unscaled width and
        // height here.
        a.imageGetWidth = [](const void*, std::int32_t) { return std::int32_t(width); };
        a.imageGetHeight = [](const void*, std::int32_t) { return std::int32_t(height); };
        a.imageRelease = [](const void* p) { log.push_back("release " + name(p)); };
        a.imageHandleRelease = [](const void* p) { log.push_back("release " + name(p)); };
        a.getVersion = [] { return "9.9.9"; };
        a.init = [](const void*) { return HeifError{0, 0, nullptr}; };
        // Format 4 is the only one reported as decodable, so asking about another one gives 0.
        a.haveDecoderForFormat = [](std::int32_t f) { return std::int32_t(f == 4 ? 1 : 0); };
        a.loadPlugin = [](const char*, const void**) { return HeifError{0, 0, nullptr}; };
        a.imageHandleGetWidth = [](const void*) { return std::int32_t(width); };
        a.imageHandleGetHeight = [](const void*) { return std::int32_t(height); };
        a.imageHandleGetNumberOfThumbnails = [](const void*) { return std::int32_t(thumbnails); };
        // Ids begin at 20 rather than 0, so that an index passed where an id belongs would show in
        // the log. No more than `count` ids are written, which keeps within the caller's array.
        a.imageHandleGetListOfThumbnailIds = [](const void*, std::uint32_t* ids, std::int32_t count) {
            const int n = std::min(count, thumbnails);
            for (int i = 0; i < n; ++i) ids[i] = std::uint32_t(20 + i);
            return std::int32_t(n);
        };
        a.imageHandleGetThumbnail = [](const void*, std::uint32_t id, void** out) {
            log.push_back("thumbnail " + std::to_string(id));
            HeifError e = result("thumbnail");
            if (e.code == 0) *out = tag(5);
            return e;
        };
        return a;
    }
    // Keeps the log's order, so comparing the result checks the order of the releases as well as
    // their number. rfind with position 0 is a prefix test.
    static std::vector<std::string> releases() {
        std::vector<std::string> r;
        for (const auto& e : log)
            if (e.rfind("release", 0) == 0 || e.rfind("free", 0) == 0) r.push_back(e);
        return r;
    }
};

TEST(LibHeifDecode, EachFailingStepGivesItsLabelAndCodesAndReleasesWhatItHeld) {
    struct Case {
        const char* failAt;
        const char* message;
        QString expected;
        std::vector<std::string> releases;
    };
    // Each list names what was held at the moment of failure, newest first: a failing scale comes
    // after context, handle and image were obtained, so those three go back in reverse. The last
    // two rows are about the text: a null message leaves a gap between the colon and the codes,
    // and a percent sign must come through unchanged.
    const Case cases[] = {
        {"read", "bad box", "read: bad box (7/42)", {"free context"}},
        {"primary image", "none", "primary image: none (7/42)", {"free context"}},
        {"decode", "no codec", "decode: no codec (7/42)", {"release handle", "free context"}},
        {"scale", "odd", "scale: odd (7/42)", {"release image", "release handle", "free context"}},
        {"read", nullptr, "read:  (7/42)", {"free context"}},
        {"decode", "50% done", "decode: 50% done (7/42)", {"release handle", "free context"}},
    };
    const LibHeif heif(Fake::api());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // 3000 x 2000 exceeds the maxDim of 1024, otherwise the scale step would not be reached
        // and its row could not fail.
        Fake::reset(3000, 2000);
        // Set after reset(), which clears failAt and puts "boom" back as the message.
        Fake::failAt = c.failAt;
        Fake::message = c.message;
        try {
            (void)heif.decode(QStringLiteral("/p/ä.heic"), 1024);
            // Without this a decode that returns normally would skip the catch block and its text
            // checks unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const HeifException& e) {
            EXPECT_EQ(e.message(), c.expected);
            EXPECT_EQ(e.text(), "HeifException: " + c.expected);
        }
        EXPECT_EQ(Fake::releases(), c.releases);
    }
}

TEST(LibHeifDecode, MissingPlaneFailsAndReleasesEverything) {
    const LibHeif heif(Fake::api());
    Fake::reset(3000, 2000);
    // The plane is fetched last, after scaling, so four objects are held when it turns out to be
    // missing.
    Fake::noPlane = true;
    try {
        (void)heif.decode(QByteArray("abc"), 1024);
        ADD_FAILURE() << "no exception";
    } catch (const HeifException& e) {
        // This error is the binding's own, not one reported by a library call, so it has no codes
        // in brackets.
        EXPECT_EQ(e.message(), QStringLiteral("no RGBA plane"));
    }
    EXPECT_EQ(Fake::releases(),
              (std::vector<std::string>{"release scaled", "release image", "release handle", "free context"}));
}

TEST(LibHeifDecode, ScalesThroughLibheifAndCopiesRowsWithoutPadding) {
    const LibHeif heif(Fake::api());
    // The longer side becomes 1024 and the other follows: 3000 * 1024 / 4000 = 768.
    Fake::reset(4000, 3000);
    const HeifPixels px = heif.decode(QStringLiteral("/p/ä.heic"), 1024);
    // The path has to reach libheif as UTF-8: the letter ä becomes the two bytes C3 A4.
    EXPECT_EQ(Fake::log.at(1), "read file /p/\xC3\xA4.heic");
    EXPECT_EQ(Fake::log.at(2), "decode 1/11");
    EXPECT_EQ(Fake::scaledTo[0], 1024);
    EXPECT_EQ(Fake::scaledTo[1], 768);
    // Sizes are asserted rather than expected because the byte lookup below would run past a
    // shorter buffer.
    ASSERT_EQ(px.width, 1024);
    ASSERT_EQ(px.height, 768);
    ASSERT_EQ(px.rgba.size(), 1024 * 768 * 4);
    EXPECT_EQ(std::uint8_t(px.rgba[1024 * 4 + 5]), std::uint8_t(16 + 5));  // row 1, byte 5: no padding carried over
    EXPECT_EQ(Fake::releases(),
              (std::vector<std::string>{"release scaled", "release image", "release handle", "free context"}));

    // The second half covers the two other branches: input from memory, and a picture already
    // within maxDim. Its release list has no "release scaled", since no scaled image was made.
    Fake::reset(100, 100);
    const HeifPixels small = heif.decode(QByteArray(50, 'x'), 1024);
    EXPECT_EQ(Fake::log.at(1), "read memory 50");
    EXPECT_EQ(Fake::scaledTo[0], 0) << "no scaling within maxDim";
    EXPECT_EQ(QSize(small.width, small.height), QSize(100, 100));
    EXPECT_EQ(Fake::releases(), (std::vector<std::string>{"release image", "release handle", "free context"}));
}

TEST(LibHeifDecode, ThumbnailIsTheFirstThumbnailItemOrNone) {
    const LibHeif heif(Fake::api());
    struct Case {
        const char* name;
        int thumbnails;
        const char* failAt;
        bool decoded;
        std::vector<std::string> releases;
    };
    // A file without thumbnails gives an empty optional, while a thumbnail that is listed but
    // cannot be fetched throws. With two thumbnails the handle of the first is released after the
    // image decoded from it and before the primary handle.
    const Case cases[] = {
        {"none in the file", 0, "", false, {"release handle", "free context"}},
        {"two: the first", 2, "", true,
         {"release scaled", "release image", "release thumbnail", "release handle", "free context"}},
        {"unreadable thumbnail", 1, "thumbnail", false, {"release handle", "free context"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 400 x 300 at a maxDim of 200 comes to 200 x 150. The fake gives its thumbnail the same
        // size as the primary image, which is why px and primary agree below.
        Fake::reset(400, 300);
        Fake::thumbnails = c.thumbnails;
        Fake::failAt = c.failAt;
        std::optional<HeifPixels> px;
        bool threw = false;
        QSize primary;
        try {
            px = heif.decodeThumbnail(QStringLiteral("/t.heic"), 200, &primary);
        } catch (const HeifException& e) {
            threw = true;
            EXPECT_EQ(e.message(), QStringLiteral("thumbnail: boom (7/42)"));
        }
        // Ties the exception to the one row that scripts a failure; a throw in another row would
        // already fail the message check above.
        EXPECT_EQ(threw, std::string(c.failAt) == "thumbnail");
        EXPECT_EQ(px.has_value(), c.decoded);
        if (c.decoded) {
            // Id 20 is the first that the fake lists, so finding it proves which of the two was
            // taken. The next line proves that its handle was decoded and not the primary one.
            EXPECT_NE(std::find(Fake::log.begin(), Fake::log.end(), "thumbnail 20"), Fake::log.end());
            EXPECT_NE(std::find(Fake::log.begin(), Fake::log.end(), "decode 1/11 thumbnail"), Fake::log.end());
            EXPECT_EQ(QSize(px->width, px->height), QSize(200, 150));
            EXPECT_EQ(primary, QSize(200, 150)) << "the primary image's size at maxDim";
        }
        EXPECT_EQ(Fake::releases(), c.releases);
    }

    // A libheif without the thumbnail calls has no thumbnails to give.
    HeifApi old = Fake::api();
    // One thumbnail is offered and no step fails, so the null entry alone accounts for the empty
    // result. The table is a copy, which leaves Fake::api() as it was for other tests.
    old.imageHandleGetThumbnail = nullptr;
    Fake::reset(400, 300);
    Fake::thumbnails = 1;
    EXPECT_FALSE(LibHeif(old).decodeThumbnail(QStringLiteral("/t.heic"), 200).has_value());
}

TEST(LibHeifDecode, ToImageGivesTheBmpRoutesPixels) {
    // Opaque, half-transparent and fully transparent pixels; the BMP read
    // back by the toolkit is what the page showed before.
    for (const bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "with alpha");
        HeifPixels px;
        px.width = 3;
        px.height = 2;
        px.opaque = opaque;
        // In the opaque round each alpha byte is 255, in keeping with px.opaque; in the other
        // round the six pixels mix 255, 128 and 0.
        const std::uint8_t a = opaque ? 255 : 128;
        const std::uint8_t bytes[] = {255, 0, 0, 255, 0, 255, 0, a, 0, 0, 255, std::uint8_t(opaque ? 255 : 0),
                                      10, 20, 30, 255, 200, 100, 50, a, 1, 2, 3, 255};
        px.rgba = QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
        const QImage direct = LibHeif::toImage(px);
        ASSERT_FALSE(direct.isNull());
        // The flag picks the format: opaque pixels need no alpha channel, the others are stored
        // premultiplied.
        EXPECT_EQ(direct.format(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        // Both sides must be in one format before pixels are compared, because premultiplying
        // rounds colours and wipes those of fully transparent pixels.
        const QImage viaBmp = QImage::fromData(rgbaToBmp(px), "BMP").convertToFormat(direct.format());
        ASSERT_EQ(viaBmp.size(), direct.size());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(direct.pixel(x, y), viaBmp.pixel(x, y)) << x << "," << y;
    }
    HeifPixels short_;
    short_.width = 4;
    short_.height = 4;
    // 4 x 4 pixels take 64 bytes, so reading them from these ten would run off the end; the result
    // is a null image instead.
    short_.rgba = QByteArray(10, '\0');
    EXPECT_TRUE(LibHeif::toImage(short_).isNull()) << "a buffer shorter than its size";
}

TEST(LibHeifDecode, RefusesAHugeDeclaredPictureBeforeDecoding) {
    const LibHeif heif(Fake::api());
    // That is 3.6 billion pixels, or 14.4 billion bytes as RGBA. The size is read from the primary
    // handle, so that handle is open and has to be released when the picture is refused.
    Fake::reset(60000, 60000);
    EXPECT_THROW((void)heif.decode(QStringLiteral("/bomb.heic"), 1024), HeifException);
    // Looks for any entry that starts with "decode", since the exception alone would not tell
    // whether the refusal came before or after the costly step.
    for (const auto& e : Fake::log) EXPECT_NE(e.rfind("decode", 0), 0u) << "decoded a bomb";
    EXPECT_EQ(Fake::releases(), (std::vector<std::string>{"release handle", "free context"}));
}

TEST(LibHeifDecode, ScaledSizeKeepsTheAspectAndNeverDropsBelowOne) {
    struct Case {
        QSize in;
        int maxDim;
        QSize out;
    };
    // The longer side is brought down to maxDim and the other is scaled with it: 10 * 1024 / 10000
    // = 1.02 gives 1, 1024 * 1024 / 1025 = 1023.001 gives 1023, and 2 * 2 / 3 = 1.33 gives 1. A
    // picture already within maxDim keeps its size.
    const Case cases[] = {
        {{4000, 3000}, 1024, {1024, 768}}, {{100, 100}, 1024, {100, 100}}, {{10000, 10}, 1024, {1024, 1}},
        {{3000, 4000}, 1024, {768, 1024}}, {{1024, 1025}, 1024, {1023, 1024}}, {{3, 2}, 2, {2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(LibHeif::scaledSize(c.in.width(), c.in.height(), c.maxDim), c.out) << c.in.width();
}

TEST(LibHeifDecode, Av1AndVersionComeFromTheLibrary) {
    const LibHeif heif(Fake::api());
    // Depends on the fake's decoder lookup, which says yes to a single format.
    EXPECT_TRUE(heif.hasAv1());
    EXPECT_EQ(heif.version(), QStringLiteral("9.9.9"));
}

// --- the real library -------------------------------------------------------

// The real libheif, or a skip when this run has none (TVLN_LIBHEIF naming an
// empty folder is how the suite runs without it).
#define REQUIRE_LIBHEIF()                                                                   \
    do {                                                                                    \
        if (!LibHeif::instance()) {                                                         \
            GTEST_SKIP() << "libheif absent: " << LibHeif::loadError().toStdString();       \
        }                                                                                   \
    } while (0)

QString systemLibHeif() {
    // Asks the loader which file a known symbol comes from, since opening by bare name does not
    // tell where the library was found. The lookup happens while `lib` is still open. An empty
    // string means there is no such library.
    const std::optional<DynamicLibrary> lib = DynamicLibrary::open(QStringLiteral("libheif.so.1"));
    return lib ? DynamicLibrary::fileOf(lib->symbol("heif_get_version")) : QString();
}

// Encodes a picture with heif-enc: left half red, right half blue.
QString encode(const QTemporaryDir& dir, const QString& name, QSize size, bool avif, int thumbnail = 0) {
    // Returns the path of the encoded file, or an empty string if saving the PNG or running
    // heif-enc fails. Callers must check for that; the AVIF test takes it as a reason to skip.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x) img.setPixel(x, y, qRgb(0, 0, 255));
    // The source PNG lies beside the result under the longer name "a.heic.png", so the two do not
    // collide.
    const QString png = dir.filePath(name + ".png");
    const QString out = dir.filePath(name);
    if (!img.save(png)) return {};
    QStringList args{QStringLiteral("-q"), QStringLiteral("90"), png, QStringLiteral("-o"), out};
    if (avif) args.prepend(QStringLiteral("-A"));
    if (thumbnail > 0) args << QStringLiteral("-t") << QString::number(thumbnail);
    QProcess p;
    p.start(QStringLiteral("heif-enc"), args);
    // Covers a program that does not start, one that runs for over a minute and one that reports
    // failure, such as an encoder it was built without.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return out;
}

TEST(LibHeifReal, WithoutTheLibraryTheBindingIsNoneWithAReason) {
    QTemporaryDir empty;
    // Both arguments name the same empty folder, so there is nothing to find. A failed load is
    // reported through the returned struct: no binding, and an error that names the library looked
    // for.
    const LibHeif::Loaded l = LibHeif::load(HeifLibraryFiles::resolve(empty.path(), empty.path()));
    EXPECT_EQ(l.binding, nullptr);
    EXPECT_TRUE(l.error.contains(QStringLiteral("libheif.so.1"))) << l.error.toStdString();
    // The process-wide instance may well exist here; its error text is checked only when it does
    // not.
    if (!LibHeif::instance()) {
        EXPECT_FALSE(LibHeif::loadError().isEmpty());
    }
}

TEST(LibHeifReal, DecodesHeicFromPathAndBytesScaledToMaxDim) {
    // This has to be a macro: GTEST_SKIP returns from the function it stands in, and from a helper
    // function the test would simply carry on with a null instance.
    REQUIRE_LIBHEIF();
    if (!test::haveProgram(QStringLiteral("heif-enc"))) GTEST_SKIP() << "no heif-enc";
    QTemporaryDir dir;
    const QString heic = encode(dir, QStringLiteral("a.heic"), {640, 480}, false);
    ASSERT_FALSE(heic.isEmpty());
    const LibHeif& heif = *LibHeif::instance();

    // 1024 is above both sides, so the picture comes out at its own size.
    const HeifPixels full = heif.decode(heic, 1024);
    EXPECT_EQ(QSize(full.width, full.height), QSize(640, 480));
    // Rows are packed without padding, so pixel (x, y) starts at (y * width + x) * 4. The index is
    // computed as qsizetype to keep large pictures from overflowing int.
    const auto px = [](const HeifPixels& p, int x, int y) {
        const auto* d = reinterpret_cast<const uchar*>(p.rgba.constData()) + (qsizetype(y) * p.width + x) * 4;
        return qRgba(d[0], d[1], d[2], d[3]);
    };
    // Lossy coding moves the colours a little, so a clear lead of red or blue is asked for instead
    // of 255.
    EXPECT_GT(qRed(px(full, 10, 10)), 200);
    EXPECT_GT(qBlue(px(full, 630, 470)), 200);
    EXPECT_EQ(qAlpha(px(full, 10, 10)), 255);

    QFile f(heic);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The same file again, this time as bytes in memory and scaled: 480 * 200 / 640 = 150.
    const HeifPixels scaled = heif.decode(f.readAll(), 200);
    EXPECT_EQ(QSize(scaled.width, scaled.height), QSize(200, 150));
    EXPECT_GT(qRed(px(scaled, 5, 5)), 200);
}

TEST(LibHeifReal, TheDecodersPlanesGiveLibheifsOwnColours) {
    REQUIRE_LIBHEIF();
    if (!test::haveProgram(QStringLiteral("heif-enc"))) GTEST_SKIP() << "no heif-enc";
    QTemporaryDir dir;
    // Smooth colour ramps, so that chroma subsampling barely shows.
    QImage ramp(320, 240, QImage::Format_RGB32);
    // Dividing by 319 and 239 makes the ramps run from 0 at the first pixel to exactly 255 at the
    // last.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ramp.setPixel(x, y, qRgb(x * 255 / 319, y * 255 / 239, 128));
    const QString png = dir.filePath(QStringLiteral("ramp.png")), heic = dir.filePath(QStringLiteral("ramp.heic"));
    ASSERT_TRUE(ramp.save(png));
    QProcess p;
    p.start(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("95"), png, QStringLiteral("-o"), heic});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    const LibHeif& heif = *LibHeif::instance();

    // decodeImage and decode reach the picture by different routes; the second gets its RGB from
    // libheif and serves as the reference.
    const QImage ours = heif.decodeImage(heic, 1024);
    const QImage theirs = LibHeif::toImage(heif.decode(heic, 1024));
    ASSERT_EQ(ours.size(), QSize(320, 240));
    ASSERT_EQ(theirs.size(), ours.size());
    // Holds the largest difference in any channel of any pixel. A single bad spot therefore fails
    // the test, where an average would hide it.
    int worst = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 3);
    // Checks that decodeImage obeys maxDim too; the colours above were compared at full size only.
    EXPECT_EQ(heif.decodeImage(heic, 160).size(), QSize(160, 120));
}

TEST(LibHeifReal, ThumbnailOfAFileThatHasOneAndOfOneThatHasNot) {
    REQUIRE_LIBHEIF();
    if (!test::haveProgram(QStringLiteral("heif-enc"))) GTEST_SKIP() << "no heif-enc";
    QTemporaryDir dir;
    // The final argument asks heif-enc for a thumbnail of at most 160 pixels, which makes 160 x
    // 120 out of 640 x 480.
    const QString with = encode(dir, QStringLiteral("t.heic"), {640, 480}, false, 160);
    const QString without = encode(dir, QStringLiteral("n.heic"), {640, 480}, false);
    ASSERT_FALSE(with.isEmpty());
    ASSERT_FALSE(without.isEmpty());
    const LibHeif& heif = *LibHeif::instance();
    // maxDim is far above the thumbnail's size, and the result keeps 160 x 120: a small picture is
    // not enlarged.
    const std::optional<HeifPixels> thumb = heif.decodeThumbnail(with, 1024);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(QSize(thumb->width, thumb->height), QSize(160, 120));
    const QImage image = LibHeif::toImage(*thumb);
    // x = 5 and x = 155 lie near the outer edges of the 160 pixel width, away from the border at
    // 80 where coding blurs red into blue.
    EXPECT_GT(qRed(image.pixel(5, 60)), 200);
    EXPECT_GT(qBlue(image.pixel(155, 60)), 200);
    EXPECT_EQ(image.format(), QImage::Format_RGB32) << "an opaque picture needs no alpha";
    EXPECT_FALSE(heif.decodeThumbnail(without, 1024).has_value());
}

TEST(LibHeifReal, DecodesAvifWhenAv1IsThere) {
    REQUIRE_LIBHEIF();
    if (!LibHeif::instance()->hasAv1()) GTEST_SKIP() << "no AV1 decoder in this libheif";
    if (!test::haveProgram(QStringLiteral("heif-enc"))) GTEST_SKIP() << "no heif-enc";
    QTemporaryDir dir;
    const QString avif = encode(dir, QStringLiteral("a.avif"), {300, 200}, true);
    // Reading and writing AV1 are separate abilities, so passing the hasAv1() check above does not
    // mean that heif-enc can make the file.
    if (avif.isEmpty()) GTEST_SKIP() << "heif-enc has no AV1 encoder";
    const HeifPixels px = LibHeif::instance()->decode(avif, 150);
    EXPECT_EQ(QSize(px.width, px.height), QSize(150, 100));
}

TEST(LibHeifReal, BadInputFailsWithALabelledMessage) {
    REQUIRE_LIBHEIF();
    QTemporaryDir dir;
    const LibHeif& heif = *LibHeif::instance();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Half of a valid file: it starts like a real picture but its data breaks off. It stays empty
    // without heif-enc, and the loop then leaves that case out, since "empty" already covers no
    // bytes.
    QByteArray truncated;
    if (test::haveProgram(QStringLiteral("heif-enc"))) {
        QFile f(encode(dir, QStringLiteral("t.heic"), {256, 256}, false));
        if (f.open(QIODevice::ReadOnly)) truncated = f.readAll().left(int(f.size() / 2));
    }
    // The explicit length of 24 keeps the zero bytes, at which a plain C string would end. It
    // equals the box size 0x18 in the fourth byte. The literal is split after \x18 because the "f"
    // that follows is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("this is not a picture at all")},
        {"ftyp only", QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24)},
        {"truncated", truncated},
    };
    for (const Case& c : cases) {
        if (c.name == std::string("truncated") && truncated.isEmpty()) continue;
        SCOPED_TRACE(c.name);
        try {
            (void)heif.decode(c.bytes, 512);
            ADD_FAILURE() << "decoded";
        } catch (const HeifException& e) {
            // Demands the shape "label: text (code/subcode)" without fixing the text, which is
            // libheif's own and may differ between versions. The option lets the dot match line
            // breaks in that text.
            EXPECT_TRUE(e.message().contains(QRegularExpression(QStringLiteral(R"(^[a-z ]+: .* \(\d+/\d+\)$)"),
                                                                QRegularExpression::DotMatchesEverythingOption)))
                << e.message().toStdString();
        }
    }
    // A path that does not exist has to fail by exception like unreadable bytes do.
    EXPECT_THROW((void)heif.decode(dir.filePath(QStringLiteral("missing.heic")), 512), HeifException);
}

TEST(LibHeifReal, AGridDeclaringAHugeCanvasIsRefusedBeforeLibheifAllocatesIt) {
    REQUIRE_LIBHEIF();
    // 720 bytes whose grid item asks for 30000 x 30000 while its ispe says
    // 16 x 12: libheif alone took minutes and 10 GB over it.
    const QString path = QStringLiteral(TVL_SOURCE_DIR "/tests/data/regressions/heif_decode_fuzz/"
                                        "grid-canvas-30000x30000-in-720-bytes");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const LibHeif& heif = *LibHeif::instance();
    // Turns each outcome into a string, so a decode that wrongly succeeds shows up as "decoded" in
    // the comparison.
    const auto messageOf = [](const auto& decode) {
        try {
            decode();
        } catch (const HeifException& e) {
            return e.message();
        }
        return QStringLiteral("decoded");
    };
    // The sides named are those of the grid's canvas, not the 16 x 12 that the file declares for
    // the picture.
    const QString refused = QStringLiteral("decode: image too large (30000x30000)");
    // All three entry points are tried, with input from memory as well as from a path. The small
    // maxDim of 64 must not help, because the full canvas would have to be built before it could
    // be scaled.
    EXPECT_EQ(messageOf([&] { (void)heif.decode(bytes, 64); }), refused);
    EXPECT_EQ(messageOf([&] { (void)heif.decodeImage(path, 64); }), refused);
    EXPECT_EQ(messageOf([&] { (void)heif.decodeThumbnail(path, 64); }), refused);
}

TEST(LibHeifReal, RealGridPhotosStillDecodeAndTheirCanvasIsTheirSize) {
    REQUIRE_LIBHEIF();
    TVL_SKIP_WITHOUT_SAMPLES();
    const LibHeif& heif = *LibHeif::instance();
    int grids = 0;
    const QDir dir(*test::samplesDir() + QStringLiteral("/heif"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const auto reader = RandomRead::open(dir.filePath(name));
        ASSERT_TRUE(reader);
        const std::optional<HeifCanvas> canvas = heifLargestDerivedCanvas(*reader);
        // A value is required for every sample, even one without a grid: an empty optional is a
        // different answer from a canvas of zero pixels, which only means there is nothing to
        // compare.
        ASSERT_TRUE(canvas.has_value());
        if (canvas->pixels() == 0) continue;
        ++grids;
        // The primary picture is the grid in these photos: what its handle
        // says is the canvas the reader found.
        QSize primary;
        (void)heif.decodeThumbnail(dir.filePath(name), 1 << 16, &primary);
        const QSize grid(int(canvas->width), int(canvas->height));
        EXPECT_TRUE(primary == grid || primary == grid.transposed()) << "a turn (irot) swaps the handle's sides";
        if (name == QLatin1String("kim__photo_76.heic")) {
            const HeifPixels small = heif.decode(dir.filePath(name), 64);
            EXPECT_EQ(QSize(small.width, small.height), QSize(64, 43));
        }
    }
    // Files without a derived canvas are passed over above, so without this count the test could
    // succeed having compared nothing.
    EXPECT_GT(grids, 3) << "the samples hold phone photos made of tiles";
}

TEST(LibHeifReal, FolderOverrideTakesTheLibrariesFromIt) {
    REQUIRE_LIBHEIF();
    const QString real = systemLibHeif();
    if (real.isEmpty()) GTEST_SKIP() << "libheif not found by the library search";
    QTemporaryDir dir;
    // The folder gets a link under the exact name the loader looks for, pointing at the library
    // already found on this system.
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("libheif.so.1"))));
    // A plug-in file that cannot be loaded is ignored silently.
    test::writeFile(dir.filePath(QStringLiteral("libheif-dav1d.so")), "not a library");
    const LibHeif::Loaded l = LibHeif::load(HeifLibraryFiles::resolve(dir.path(), QString()));
    ASSERT_NE(l.binding, nullptr) << l.error.toStdString();
    // The link leads to the system's library, so the version has to be the same as that of the
    // shared instance.
    EXPECT_EQ(l.binding->version(), LibHeif::instance()->version());

    // Here the setting names a file and not a folder. When that file is missing the load fails and
    // says so, even though a working library is available elsewhere.
    const LibHeif::Loaded file = LibHeif::load(HeifLibraryFiles::resolve(dir.filePath(QStringLiteral("nope.so")), {}));
    EXPECT_EQ(file.binding, nullptr);
    EXPECT_TRUE(file.error.contains(QStringLiteral("nope.so")));
}

TEST(LibHeifReal, VersionQueries) {
    if (!LibHeif::instance()) {
        // Without a binding the answer is an empty optional, and the checks below would
        // dereference a null instance, hence the return.
        EXPECT_FALSE(LibHeif::de265Version().has_value()) << "libde265 is only asked with a binding";
        return;
    }
    EXPECT_TRUE(LibHeif::instance()->version().contains(QRegularExpression(QStringLiteral(R"(^\d+\.\d+)"))));
    const std::optional<QString> de265 = LibHeif::de265Version();
    ASSERT_TRUE(de265.has_value());
    EXPECT_TRUE(de265->contains(QLatin1Char('.')));
}

}  // namespace
}  // namespace tovalin
