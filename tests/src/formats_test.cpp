/*
 * Checks how a path is turned into a format: extOf() takes the lower-cased extension, and detect()
 * adds the media kind, the decoder and, for a supported format, the row of the format table. The
 * work is done on the text of the path, so none of the files named here need to exist.
 */
#include "src/formats.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

// One path and its expected result. Without an ext the path must yield no result at all, and the
// remaining fields are not compared.
struct DetectCase {
    const char* trap;
    const char* path;
    std::optional<const char*> ext;  // none: not media
    MediaKind kind;
    const char* rowId;  // null: no row
    Decoder decoder;
};

TEST(Detect, ClassifiesByExtension) {
    const DetectCase cases[] = {
        {"upper-case extension", "IMG_0001.JPG", "jpg", MediaKind::image, "jpeg", Decoder::toolkit},
        {"hidden file, backslashes", "C:\\Photos\\.thumb.jpg", std::nullopt, {}, nullptr, {}},
        {"hidden video", "/x/.hidden.mp4", std::nullopt, {}, nullptr, {}},
        {"dot in a folder name", "C:\\Photos\\a.b\\c.png", "png", MediaKind::image, "png", Decoder::toolkit},
        {"not media", "notes.txt", std::nullopt, {}, nullptr, {}},
        {"no dot", "README", std::nullopt, {}, nullptr, {}},
        {"trailing dot", "archive.", std::nullopt, {}, nullptr, {}},
        {"dot first", ".jpg", std::nullopt, {}, nullptr, {}},
        {"tif is the tiff row", "scan.tif", "tif", MediaKind::image, "tiff", Decoder::tiff},
        {"unsupported video", "clip.MTS", "mts", MediaKind::unsupported, nullptr, Decoder::none},
        {"heic goes to libheif", "photo.heic", "heic", MediaKind::image, "heic", Decoder::libheif},
        {"cr3 is unsupported", "shot.CR3", "cr3", MediaKind::unsupported, nullptr, Decoder::none},
        {"cr2 is camera raw", "shot.CR2", "cr2", MediaKind::image, "raw", Decoder::rawPreview},
        {"mixed separators", "C:/Pics\\holiday/IMG.HEIF", "heif", MediaKind::image, "heif", Decoder::libheif},
        {"video", "a/b/movie.webm", "webm", MediaKind::video, "webm", Decoder::mpv},
        {"unicode lower-casing", "\xC3\x89T\xC3\x89.JP\xC3\x89G", std::nullopt, {}, nullptr, {}},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.trap);
        const auto d = detect(QString::fromUtf8(c.path));
        ASSERT_EQ(d.has_value(), c.ext.has_value());
        if (!d) continue;
        EXPECT_EQ(d->ext, QString::fromUtf8(*c.ext));
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_EQ(d->decoder, c.decoder);
        // An unsupported format is still detected, with a kind and an extension, but has no table
        // row; info is null and must be checked before use.
        if (c.rowId) {
            ASSERT_NE(d->info, nullptr);
            EXPECT_EQ(d->info->id, QString::fromLatin1(c.rowId));
        } else {
            EXPECT_EQ(d->info, nullptr);
        }
    }
}

TEST(Detect, TheTableKeepsThePlatformDecoderForTheFormatsScreen) {
    const auto d = detect(QStringLiteral("x.avif"));
    ASSERT_TRUE(d && d->info);
    EXPECT_EQ(d->info->decoder, Decoder::platformImage);
    // Both sizes are fixed here, so adding or removing a format means updating these numbers.
    EXPECT_EQ(formatTable().size(), 17u);
    EXPECT_EQ(unsupportedExts().size(), 38);
}

TEST(ExtOf, LowerCasesWithFullUnicodeRules) {
    // The two-byte É becomes é, which lower-casing limited to ASCII would leave as it is.
    EXPECT_EQ(extOf(QString::fromUtf8("a.\xC3\x89XT")), QString::fromUtf8("\xC3\xA9xt"));
    EXPECT_EQ(extOf(QStringLiteral("dir.d/name")), QString());
    EXPECT_EQ(extOf(QStringLiteral("a.tar.GZ")), QStringLiteral("gz"));
}

}  // namespace
}  // namespace tovalin
