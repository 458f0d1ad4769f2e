/*
 * Checks the choices made around a decode: which cache key a request gets, what the card for an
 * absent decoder says and when that card is due. The first two tests work on made-up paths and
 * names and decode nothing. The last one decodes sample files and compares the outcome with what
 * heifDecoderMissing() predicts.
 */
#include "src/viewer/decode/decode_request.h"

#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_pipeline.h"
#include "support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Derives name and extension from the path: /p/a.HEIC gives a.HEIC and, lowercased, heic. Content
// URIs split in the same way.
MediaItem item(const QString& path) {
    MediaItem m;
    m.id = 42;
    m.path = path;
    m.name = path.section(QLatin1Char('/'), -1);
    m.ext = m.name.section(QLatin1Char('.'), -1).toLower();
    m.size = 1000;
    return m;
}

TEST(DecodeRequest, OneKeyPerItemAndPathWithoutTheSizeLimit) {
    struct Case {
        QString path;
        Decoder decoder;
        // Empty when the decoder needs no request. The prefix keeps results of different decoders
        // for one path apart, as for /p/a.heic with libheif and with the platform. The toolkit
        // gets a request only for a content URI, whose key is the bare URI.
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"/p/a.heic", Decoder::libheif, QStringLiteral("h:/p/a.heic")},
        {"/p/a.dng", Decoder::rawPreview, QStringLiteral("r:/p/a.dng")},
        {"/p/a.tif", Decoder::tiff, QStringLiteral("t:/p/a.tif")},
        {"/p/a.heic", Decoder::platformImage, QStringLiteral("p:/p/a.heic")},
        {"content://t/a.jpg", Decoder::toolkit, QStringLiteral("content://t/a.jpg")},
        {"/p/a.jpg", Decoder::toolkit, std::nullopt},
        {"/p/a.mp4", Decoder::mpv, std::nullopt},
        {"/p/a.psd", Decoder::none, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<DecodeRequest> small = decodeRequestFor(item(c.path), c.decoder, 1024);
        const std::optional<DecodeRequest> large = decodeRequestFor(item(c.path), c.decoder, 4096);
        ASSERT_EQ(small.has_value(), c.key.has_value());
        // Without an expected key both requests are empty and must not be dereferenced below.
        if (!c.key) continue;
        EXPECT_EQ(small->key, *c.key);
        EXPECT_EQ(large->key, small->key) << "a larger maxDim finds the cached, smaller result";
        // The start function is only checked for presence; calling it would try to decode a path
        // that does not exist.
        EXPECT_TRUE(bool(small->start));
    }
}

TEST(DecodeRequest, MissingDecoderTextsNameTheLinuxFiles) {
    // The title takes the extension as passed, while the message keeps the file name's own case.
    // HEIC names the library itself and AVIF its separate decoder plugin, since each lacks a
    // different file.
    const MissingDecoderText heic = missingDecoderText(QStringLiteral("heic"), QStringLiteral("IMG_1.HEIC"));
    EXPECT_EQ(heic.title, QStringLiteral("Format not available yet on this device: .heic"));
    EXPECT_EQ(heic.message, QStringLiteral("IMG_1.HEIC\nThe HEIC decoder (libheif.so.1) was not found next to the app."));
    const MissingDecoderText avif = missingDecoderText(QStringLiteral("avif"), QStringLiteral("a.avif"));
    EXPECT_EQ(avif.title, QStringLiteral("Format not available yet on this device: .avif"));
    EXPECT_EQ(avif.message, QStringLiteral("a.avif\nThe AVIF decoder (libheif-dav1d.so) was not found next to the app."));
}

TEST(DecodeRequest, TheMissingDecoderCardShowsExactlyWhenAGoodFileCannotBeDecoded) {
    // samplesDir() is dereferenced below without a check of its own, so this skip has to stay
    // first.
    TVL_SKIP_WITHOUT_SAMPLES();
    // A card where the picture would have shown hides a photo; no card where
    // the decoder is absent shows "damaged" for a good file.
    struct Case {
        const char* ext;
        const char* sample;
    } cases[] = {
        {"heic", "heif/libheif__example.heic"},
        {"avif", "heif/libheif__example.avif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const QFuture<Decoded> f = decodeHeif(QDir(*test::samplesDir()).filePath(QLatin1String(c.sample)), 256);
        ASSERT_TRUE(test::waitUntil([&] { return f.isFinished(); }, 30000));
        const std::optional<QString> why = failureOf(f);
        // Equality checks both directions at once: a failed decode needs the card and a successful
        // one forbids it. The samples are good files, so a failure here is put down to the
        // decoder.
        EXPECT_EQ(heifDecoderMissing(QLatin1String(c.ext)), why.has_value()) << why.value_or(QString()).toStdString();
    }
}

}  // namespace
}  // namespace tovalin
