/*
 * Gathers a movie's duration and the size, rotation and codec of its first video track by
 * descending through nested boxes, each search bounded by the box found before it. The duration
 * comes from the movie header, the rest from the first track whose handler is video. The parts are
 * filled in independently, so a missing box leaves at their defaults only the fields that depend
 * on it.
 */
#include "src/meta/mp4_track_info.h"

#include "src/meta/iso_box.h"
#include "src/meta/random_read.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace tovalin {
namespace {

// Tracks beyond this are not looked at: a real file has a handful.
constexpr int kMaxTracks = 64;

std::uint64_t be(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Movie length in milliseconds, or none when it is zero, unknown or too large. Version 1 widens
// the two times before the timescale to 64 bits, which moves it from byte 12 to 20 and the
// duration from 16 to 24, itself 8 bytes long.
std::optional<qint64> movieDuration(RandomRead& reader, const detail::Box& moov) {
    const auto mvhd = detail::findBox(reader, moov.contentStart(), moov.end(), "mvhd");
    if (!mvhd) return std::nullopt;
    std::uint8_t head[32];
    const qint64 got = reader.readInto(mvhd->contentStart(), head, sizeof head);
    if (got < 1) return std::nullopt;
    const bool v1 = head[0] == 1;
    if (got < (v1 ? 32 : 20)) return std::nullopt;
    const std::uint64_t timescale = be(head + (v1 ? 20 : 12), 4);
    const std::uint64_t duration = be(head + (v1 ? 24 : 16), v1 ? 8 : 4);
    if (timescale == 0 || duration == 0) return std::nullopt;
    // An unknown duration is stored as all ones.
    if (duration == (v1 ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFull)) return std::nullopt;
    if (duration / timescale > std::uint64_t(std::numeric_limits<qint64>::max() / 1000)) return std::nullopt;
    // Whole seconds and the remainder are scaled apart so that no product exceeds 64 bits:
    // duration 1500 at timescale 600 gives 2 * 1000 + 300 * 1000 / 600 = 2500.
    return qint64(duration / timescale * 1000 + duration % timescale * 1000 / timescale);
}

// The turn of a track header's matrix {a b u, c d v, x y w}, whose a, b, c
// and d are 16.16 fixed point: (0 1, -1 0) turns a quarter clockwise.
int quarterTurnsOf(const std::uint8_t* matrix) {
    // Entries are 4 bytes each, row by row, with u at index 2. The signed cast matters: -1.0 is
    // stored as FFFF0000 and has to compare equal to -one.
    const auto at = [matrix](int i) { return std::int32_t(std::uint32_t(be(matrix + 4 * i, 4))); };
    constexpr std::int32_t one = 0x10000;
    const std::int32_t a = at(0), b = at(1), c = at(3), d = at(4);
    if (a == one && b == 0 && c == 0 && d == one) return 0;
    if (a == 0 && b == one && c == -one && d == 0) return 1;
    if (a == -one && b == 0 && c == 0 && d == -one) return 2;
    if (a == 0 && b == -one && c == one && d == 0) return 3;
    // A scaled, mirrored or otherwise turned matrix counts as upright.
    return 0;
}

bool isVideoTrack(RandomRead& reader, const detail::Box& mdia) {
    const auto hdlr = detail::findBox(reader, mdia.contentStart(), mdia.end(), "hdlr");
    if (!hdlr) return false;
    char type[4] = {};
    // The handler type follows the version and flags and one more 4-byte field, hence the 8.
    return reader.readInto(hdlr->contentStart() + 8, type, 4) == 4 && std::memcmp(type, "vide", 4) == 0;
}

// Display name for a sample entry's type. An unlisted code is shown as it stands, without padding
// spaces, or left empty when it holds anything but printable ASCII.
QString codecName(const char (&fourcc)[4]) {
    const QString f = QString::fromLatin1(fourcc, 4);
    if (f == QLatin1String("avc1") || f == QLatin1String("avc3")) return QStringLiteral("H.264");
    if (f == QLatin1String("hvc1") || f == QLatin1String("hev1")) return QStringLiteral("HEVC");
    if (f == QLatin1String("av01")) return QStringLiteral("AV1");
    if (f == QLatin1String("vp09")) return QStringLiteral("VP9");
    if (f == QLatin1String("mp4v")) return QStringLiteral("MPEG-4");
    for (const QChar c : f)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return {};
    return f.trimmed();
}

void readVideoTrack(RandomRead& reader, const detail::Box& trak, const detail::Box& mdia, Mp4TrackInfo& info) {
    if (const auto tkhd = detail::findBox(reader, trak.contentStart(), trak.end(), "tkhd")) {
        std::uint8_t head[96];
        const qint64 got = reader.readInto(tkhd->contentStart(), head, sizeof head);
        // Offset of the width. Version 1 widens three earlier fields by 4 bytes each, so 76
        // becomes 88. The 36-byte matrix ends right where the width begins.
        const int at = got >= 1 && head[0] == 1 ? 88 : 76;
        if (got >= at + 8) {
            // 16.16 fixed point.
            info.width = int(be(head + at, 4) >> 16);
            info.height = int(be(head + at + 4, 4) >> 16);
            info.quarterTurns = quarterTurnsOf(head + at - 36);
        }
    }
    const auto minf = detail::findBox(reader, mdia.contentStart(), mdia.end(), "minf");
    if (!minf) return;
    const auto stbl = detail::findBox(reader, minf->contentStart(), minf->end(), "stbl");
    if (!stbl) return;
    const auto stsd = detail::findBox(reader, stbl->contentStart(), stbl->end(), "stsd");
    if (!stsd) return;
    char fourcc[4] = {};
    // Version, flags and the entry count take 8 bytes and the first entry's own size 4 more, so
    // its type lies at bytes 12 to 15.
    if (stsd->end() - stsd->contentStart() >= 16 && reader.readInto(stsd->contentStart() + 12, fourcc, 4) == 4)
        info.codec = codecName(fourcc);
}

}  // namespace

Mp4TrackInfo readMp4TrackInfo(RandomRead& reader) {
    Mp4TrackInfo info;
    const auto moov = detail::findBox(reader, 0, reader.length(), "moov");
    if (!moov) return info;
    info.durationMs = movieDuration(reader, *moov);
    qint64 at = moov->contentStart();
    for (int i = 0; i < kMaxTracks && at < moov->end(); ++i) {
        const auto trak = detail::findBox(reader, at, moov->end(), "trak");
        // The next search resumes where this track ends, so an end that does not move forward
        // stops the loop.
        if (!trak || trak->end() <= at) break;
        at = trak->end();
        const auto mdia = detail::findBox(reader, trak->contentStart(), trak->end(), "mdia");
        if (!mdia || !isVideoTrack(reader, *mdia)) continue;
        readVideoTrack(reader, *trak, *mdia, info);
        break;
    }
    return info;
}

}  // namespace tovalin
