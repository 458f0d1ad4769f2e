/*
 * Turns a file into a thumbnail for the asked size, or into a failure. loadThumbnail() asks
 * cachedThumbnail() first and falls back to makeThumbnail(), which detects the format and either
 * grabs a video frame or goes through makeImage() to the decoder for it. Among the helpers a null
 * image means failure; makeThumbnail() turns that, and standard exceptions from picture decoding,
 * into the `failed` flag. What lasts between calls goes into the cache, together with the file's
 * modification time.
 */
#include "src/thumbnails/thumbnail_maker.h"

#include "src/formats.h"
#include "src/meta/raw_preview.h"
#include "src/native/heif_exception.h"
#include "src/native/libheif.h"
#include "src/thumbnails/exif_thumbnail.h"
#include "src/thumbnails/video_frame.h"
#include "src/viewer/decode/decode_tiff.h"
#include "src/viewer/decode/picture_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <chrono>
#include <filesystem>

namespace tovalin {
namespace {

// Only shrinks: 4000 x 3000 at 256 px becomes 256 x 192, while a smaller or null picture comes
// back unchanged.
QImage fitted(QImage image, int px) {
    if (image.isNull() || (image.width() <= px && image.height() <= px)) return image;
    return image.scaled(QSize(px, px), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Shows a picture stored with EXIF orientation `o` upright, mirrors included.
QImage upright(const QImage& image, int o) {
    // The mirror is left to right and comes after the turn. Orientation 4 is thus 180 degrees and
    // then the mirror, which amounts to a top-to-bottom flip. Values outside 2 to 8 change
    // nothing.
    QTransform turn;
    bool mirror = false;
    switch (o) {
    case 2: mirror = true; break;
    case 3: turn.rotate(180); break;
    case 4: turn.rotate(180), mirror = true; break;
    case 5: turn.rotate(90), mirror = true; break;
    case 6: turn.rotate(90); break;
    case 7: turn.rotate(270), mirror = true; break;
    case 8: turn.rotate(270); break;
    default: return image;
    }
    QImage out = turn.isIdentity() ? image : image.transformed(turn);
    return mirror ? out.mirrored(true, false) : out;
}

// The toolkit's reader over `device`, asked for no more than the cell needs:
// JPEGs decode in the DCT domain at 1/2, 1/4 or 1/8. Refuses pictures over
// the pixel limit before decoding them.
QImage readScaled(QIODevice* device, int px, bool autoTransform) {
    QImageReader reader(device);
    reader.setAutoTransform(autoTransform);
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > kThumbMaxPixels) return {};
    if (stored.isValid() && (stored.width() > px || stored.height() > px)) {
        const QSize want = stored.scaled(QSize(px, px), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Both sides at least the wanted box, so that a turned picture fits too.
        const QSize box = QSize(std::max(want.width(), want.height()), std::max(want.width(), want.height()));
        // For 6000 x 4000 at 256 px the box is 256 x 256 and the cover 384 x 256; fitted() then
        // brings the result down to 256 x 170. GIF and WebP are read whole, and so is a JPEG for
        // which no decode size is found.
        const QSize cover = stored.scaled(box, Qt::KeepAspectRatioByExpanding);
        if (reader.format() == "jpeg") {
            if (const std::optional<QSize> dct = jpegDecodeSizeFor(stored, cover)) reader.setScaledSize(*dct);
        } else if (reader.format() != "gif" && reader.format() != "webp") {
            reader.setScaledSize(cover);
        }
    }
    return fitted(reader.read(), px);
}

// Leaves the picture unturned: both callers apply the orientation themselves, and a turn here as
// well would make it two.
QImage fromJpegBytes(QByteArray bytes, int px) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readScaled(&buffer, px, false);
}

QImage makeImage(const QString& path, const Detected& d, ThumbSize size) {
    const int px = thumbPixels(size);
    switch (d.decoder) {
    case Decoder::toolkit: {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        if ((d.ext == QLatin1String("jpg") || d.ext == QLatin1String("jpeg")) && size == ThumbSize::normal) {
            // The camera's own small copy: no decode of the photo at all.
            if (const std::optional<ExifThumbnail> t = exifThumbnail(file.read(64 * 1024))) {
                const QImage small = fromJpegBytes(t->jpeg, px);
                // A 160 x 120 copy serves 128 px but not 256, where it stays at 160 and the photo
                // itself is read instead.
                if (std::max(small.width(), small.height()) >= px) return upright(small, t->orientation);
            }
            // The EXIF read moved the position; the decoder needs the file from its first byte.
            file.seek(0);
        }
        return readScaled(&file, px, true);
    }
    case Decoder::tiff: {
        const std::optional<QByteArray> bmp = tiffFileToBmp(path, px);
        return bmp ? fitted(QImage::fromData(*bmp, "bmp"), px) : QImage();
    }
    case Decoder::rawPreview: {
        // The smallest embedded preview that fills the cell, not the
        // full-size one a camera stores beside it.
        const std::optional<PreviewChoice> choice = extractRawPreviewAtLeast(path, px);
        if (!choice) return {};
        QImage image = fromJpegBytes(choice->preview.bytes, px);
        // Turned after scaling, so that only the small picture's pixels are moved.
        const int turns = choice->preview.quarterTurns();
        return turns && !image.isNull() ? image.transformed(QTransform().rotate(90 * turns)) : image;
    }
    case Decoder::libheif:
    case Decoder::platformImage: {
        const LibHeif* heif = LibHeif::instance();
        if (!heif) return {};
        // libheif applies the container's own turns; no EXIF turn on top.
        // The file's own thumbnail item when it is big enough for the cell.
        QSize primary;
        if (std::optional<HeifPixels> thumb = heif->decodeThumbnail(path, px, &primary)) {
            const int side = std::max(thumb->width, thumb->height);
            // A picture smaller than the cell is not asked for a thumbnail that fills it. At 256
            // px, a 160 px thumbnail serves a 160 x 120 picture but not a 4000 x 3000 one. With
            // the primary size unknown, the full px is required.
            const int primarySide = primary.isEmpty() ? px : std::max(primary.width(), primary.height());
            if (side >= std::min(px, primarySide)) return LibHeif::toImage(std::move(*thumb));
        }
        return heif->decodeImage(path, px);
    }
    case Decoder::mpv:
    case Decoder::none: break;
    }
    return {};
}

}  // namespace

std::optional<qint64> fileMTimeSecs(const QString& path) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(std::filesystem::path(path.toStdU16String()), ec);
    if (ec) return std::nullopt;
    // The file clock's epoch differs between platforms; to_sys() moves the time to the 1970 one.
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

ThumbOutcome makeThumbnail(const QString& path, ThumbSize size, const std::atomic<bool>* stop) {
    ThumbOutcome out;
    const std::optional<Detected> d = detect(path);
    if (!d || d->kind == MediaKind::unsupported) {
        out.failed = true;
        return out;
    }
    if (d->kind == MediaKind::video) {
        if (std::optional<VideoFrame> frame = grabVideoFrame(path, thumbPixels(size), kVideoFrameLimitMs, stop)) {
            out.image = std::move(frame->image);
            out.durationSecs = frame->durationSecs;
        }
    } else {
        try {
            out.image = makeImage(path, *d, size);
        } catch (const std::exception&) {
            // DecodeError, HeifException: the file is not what it claims.
        }
    }
    // Stop outranks the result: even a finished image is marked stopped, and a missing one then
    // does not count as a failure, so loadThumbnail() records nothing against a file whose work
    // was merely cut short.
    if (stop && stop->load(std::memory_order_relaxed)) out.stopped = true;
    out.failed = out.image.isNull() && !out.stopped;
    return out;
}

std::optional<ThumbOutcome> cachedThumbnail(const ThumbnailCache& cache, const QString& path, ThumbSize size) {
    const std::optional<qint64> mtime = fileMTimeSecs(path);
    // Answered as failed but not recorded, since a record needs the modification time.
    if (!mtime) return ThumbOutcome{{}, std::nullopt, true, false};
    if (std::optional<CachedThumb> cached = cache.lookup(path, *mtime, size)) {
        return ThumbOutcome{fitted(std::move(cached->image), thumbPixels(size)), cached->durationSecs, false, false};
    }
    if (cache.failedBefore(path, *mtime)) return ThumbOutcome{{}, std::nullopt, true, false};
    return std::nullopt;
}

ThumbOutcome loadThumbnail(const ThumbnailCache& cache, const QString& path, ThumbSize size,
                           const std::atomic<bool>* stop) {
    if (std::optional<ThumbOutcome> known = cachedThumbnail(cache, path, size)) return std::move(*known);
    // Read before the thumbnail is made. If the file changes meanwhile, the result is stored with
    // the older time, while later look-ups ask with the newer one.
    const std::optional<qint64> mtime = fileMTimeSecs(path);
    if (!mtime) return ThumbOutcome{{}, std::nullopt, true, false};
    ThumbOutcome made = makeThumbnail(path, size, stop);
    if (made.stopped) return made;
    if (made.failed) {
        (void)cache.recordFailure(path, *mtime);
    } else {
        QFile f(path);
        (void)cache.store(path, *mtime, f.size(), size, made.image, made.durationSecs);
    }
    return made;
}

}  // namespace tovalin
