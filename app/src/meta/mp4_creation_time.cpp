/*
 * Takes the creation time of an MP4 or MOV file from the "mvhd" box inside "moov" and converts it
 * to milliseconds since 1970. The path variant only opens the reader and passes it on. A missing
 * box, a short read or an unusable time gives none.
 */
#include "src/meta/date_taken.h"

#include "src/meta/iso_box.h"
#include "src/meta/random_read.h"

#include <limits>

namespace tovalin {

namespace {

// Seconds from 1904-01-01 (the movie header's epoch) to 1970-01-01.
constexpr std::int64_t kMacEpochOffset = 2082844800;

}  // namespace

std::optional<qint64> mp4CreationTimeFrom(RandomRead& reader) {
    const auto moov = detail::findBox(reader, 0, reader.length(), "moov");
    if (!moov) return std::nullopt;
    const auto mvhd = detail::findBox(reader, moov->contentStart(), moov->end(), "mvhd");
    if (!mvhd) return std::nullopt;
    std::uint8_t head[12];
    const qint64 got = reader.readInto(mvhd->contentStart(), head, sizeof head);
    if (got < 1) return std::nullopt;
    std::int64_t created;
    // Version 1 stores a 64-bit time after the four version and flag bytes, so it needs 12 bytes;
    // anything else is read as 32-bit and needs 8.
    if (head[0] == 1) {
        if (got < 12) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 4; i < 12; ++i) v = v << 8 | head[i];
        created = static_cast<std::int64_t>(v);  // 2^63 and above count as negative
    } else {
        if (got < 8) return std::nullopt;
        created = std::int64_t(head[4]) << 24 | std::int64_t(head[5]) << 16 | std::int64_t(head[6]) << 8 | head[7];
    }
    // Also drops the values that turned negative above. The smallest time accepted, 2082844800,
    // gives 0.
    if (created == 0 || created < kMacEpochOffset) return std::nullopt;
    const std::int64_t seconds = created - kMacEpochOffset;
    // Keeps the multiplication by 1000 within qint64.
    if (seconds > std::numeric_limits<qint64>::max() / 1000) return std::nullopt;
    return seconds * 1000;
}

std::optional<qint64> mp4CreationTime(const QString& path) {
    auto reader = RandomRead::open(path);
    if (!reader) return std::nullopt;
    return mp4CreationTimeFrom(*reader);
}

}  // namespace tovalin
