#pragma once

#include "src/thumbnails/thumbnail_cache.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <optional>

namespace tovalin {

// What a worker answers for one file: its thumbnail (upright, at most the
// size's pixels on its longer side), or a failure the cell shows as a card.
struct ThumbOutcome {
    QImage image;
    std::optional<double> durationSecs;  // videos
    bool failed = false;
    bool stopped = false;  // no one wanted it any more; nothing was recorded
};

// Pictures with more pixels than this are refused before they are decoded,
// as the pager refuses them.
inline constexpr qint64 kThumbMaxPixels = 268'435'456;
// How long a video may take to give its frame.
inline constexpr int kVideoFrameLimitMs = 5000;

// The modification time of `path` in seconds since 1970 UTC, from the file
// system (no local-time conversion); none when it cannot be read.
std::optional<qint64> fileMTimeSecs(const QString& path);

// Makes the thumbnail of `path` from the cheapest source big enough for
// `size`: for a JPEG the EXIF thumbnail (normal size) or libjpeg's scaled
// decode, for RAW files the embedded preview, a scaled TIFF or HEIF decode,
// a video's frame a tenth in. EXIF orientation is applied.
// Values and pure functions: any worker thread.
ThumbOutcome makeThumbnail(const QString& path, ThumbSize size, const std::atomic<bool>* stop = nullptr);

// What `cache` already answers for `path` without making anything: its
// current thumbnail, or a failure when the file cannot be read or an earlier
// attempt at this version of it failed. None when the thumbnail must be made.
std::optional<ThumbOutcome> cachedThumbnail(const ThumbnailCache& cache, const QString& path, ThumbSize size);

// The worker's whole job: what cachedThumbnail answers, else makes the
// thumbnail and stores it or the failure in `cache`.
ThumbOutcome loadThumbnail(const ThumbnailCache& cache, const QString& path, ThumbSize size,
                           const std::atomic<bool>* stop = nullptr);

}  // namespace tovalin
