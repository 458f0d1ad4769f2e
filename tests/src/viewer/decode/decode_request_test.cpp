#include "src/viewer/decode/decode_request.h"

#include "src/viewer/decode/decode_pipeline.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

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
        if (!c.key) continue;
        EXPECT_EQ(small->key, *c.key);
        EXPECT_EQ(large->key, small->key) << "a larger maxDim finds the cached, smaller result";
        EXPECT_TRUE(bool(small->start));
    }
}

TEST(DecodeRequest, MissingDecoderTextsNameTheLinuxFiles) {
    const MissingDecoderText heic = missingDecoderText(QStringLiteral("heic"), QStringLiteral("IMG_1.HEIC"));
    EXPECT_EQ(heic.title, QStringLiteral("Format not available yet on this device: .heic"));
    EXPECT_EQ(heic.message, QStringLiteral("IMG_1.HEIC\nThe HEIC decoder (libheif.so.1) was not found next to the app."));
    const MissingDecoderText avif = missingDecoderText(QStringLiteral("avif"), QStringLiteral("a.avif"));
    EXPECT_EQ(avif.title, QStringLiteral("Format not available yet on this device: .avif"));
    EXPECT_EQ(avif.message, QStringLiteral("a.avif\nThe AVIF decoder (libheif-dav1d.so) was not found next to the app."));

    // Whether the card shows follows the loaded library.
    EXPECT_EQ(heifDecoderMissing(QStringLiteral("heic")), !libheifAvailable());
    EXPECT_EQ(heifDecoderMissing(QStringLiteral("avif")), !libheifAvailable() || !libheifHasAv1());
}

}  // namespace
}  // namespace tovalin
