/*
 * Finds the small JPEG and the orientation in a photo's EXIF block. exifThumbnail() walks the JPEG
 * segments to that block, wraps its TIFF data in a Tiff, and follows the link from the first IFD
 * to the second, where tagValue() looks up the small JPEG's offset and length. Offsets in TIFF
 * data count from its own start, so the base is added to reach bytes of `head`.
 */
#include "src/thumbnails/exif_thumbnail.h"

#include <cstdint>

namespace tovalin {
namespace {

// Bounded reads over the TIFF structure of an EXIF block.
class Tiff {
public:
    // Keeps a reference, so `bytes` must outlive the reader. A first byte of 'I' means
    // little-endian; otherwise numbers are read as big-endian.
    Tiff(const QByteArray& bytes, qsizetype base, qsizetype size) : _b(bytes), _base(base), _size(size) {
        _little = size >= 2 && bytes.at(base) == 'I';
    }
    bool has(qint64 offset, qint64 count) const {
        // Subtracting from _size, rather than adding offset and count, keeps large values from
        // overflowing.
        return offset >= 0 && count >= 0 && offset <= _size && count <= _size - offset;
    }
    std::uint32_t u16(qint64 o) const { return has(o, 2) ? (_little ? at(o) | at(o + 1) << 8 : at(o) << 8 | at(o + 1)) : 0; }
    std::uint32_t u32(qint64 o) const {
        if (!has(o, 4)) return 0;
        return _little ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    }
    qsizetype base() const { return _base; }

private:
    std::uint32_t at(qint64 o) const { return std::uint8_t(_b.at(_base + o)); }
    const QByteArray& _b;
    qsizetype _base;
    qsizetype _size;
    bool _little;
};

// The value of `tag` in the IFD at `ifd` (SHORT or LONG), none when absent.
std::optional<std::uint32_t> tagValue(const Tiff& t, std::uint32_t ifd, std::uint16_t tag) {
    const std::uint32_t count = t.u16(ifd);
    // Checks the whole table of 12-byte entries once, before the loop.
    if (!t.has(ifd, 2 + qint64(count) * 12)) return std::nullopt;
    for (std::uint32_t j = 0; j < count; ++j) {
        const qint64 e = ifd + 2 + qint64(j) * 12;
        if (t.u16(e) != tag) continue;
        // A SHORT fills only the first two of the four value bytes: a big-endian 6 read as a LONG
        // would be 393216.
        return t.u16(e + 2) == 3 ? t.u16(e + 8) : t.u32(e + 8);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ExifThumbnail> exifThumbnail(const QByteArray& head) {
    const auto byte = [&](qsizetype i) { return i < head.size() ? std::uint8_t(head.at(i)) : 0; };
    if (byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    qsizetype pos = 2;
    // Walk the markers before the image data; APP1 "Exif" is normally first.
    while (pos + 4 <= head.size() && byte(pos) == 0xFF) {
        const int marker = byte(pos + 1);
        const qsizetype length = byte(pos + 2) << 8 | byte(pos + 3);
        if (marker == 0xDA || marker == 0xD9 || length < 2) return std::nullopt;
        const qsizetype body = pos + 4;
        if (marker == 0xE1 && length >= 8 && head.mid(body, 6) == QByteArray("Exif\0\0", 6)) {
            // The segment length counts its own two bytes and the six of "Exif\0\0", hence 8 less.
            // If `head` ends sooner, the size shrinks to what is there.
            const qsizetype size = std::min<qsizetype>(length - 8, head.size() - body - 6);
            const Tiff t(head, body + 6, size);
            if (!t.has(0, 8)) return std::nullopt;
            const std::uint32_t ifd0 = t.u32(4);
            if (!t.has(ifd0, 2)) return std::nullopt;
            ExifThumbnail out;
            out.orientation = int(tagValue(t, ifd0, 0x0112).value_or(1));
            const qint64 next = ifd0 + 2 + qint64(t.u16(ifd0)) * 12;
            // The link follows the last entry: an IFD at 8 with 2 entries has it at 8 + 2 + 24 =
            // 34. Zero means no second IFD, and is also what u32() gives out of bounds.
            const std::uint32_t ifd1 = t.u32(next);
            if (ifd1 == 0 || ifd1 == ifd0 || !t.has(ifd1, 2)) return std::nullopt;
            const std::optional<std::uint32_t> offset = tagValue(t, ifd1, 0x0201);
            const std::optional<std::uint32_t> count = tagValue(t, ifd1, 0x0202);
            // At least 4 bytes are required, so the two at() calls below stay in range.
            if (!offset || !count || *count < 4 || !t.has(*offset, *count)) return std::nullopt;
            out.jpeg = head.mid(t.base() + *offset, *count);
            if (std::uint8_t(out.jpeg.at(0)) != 0xFF || std::uint8_t(out.jpeg.at(1)) != 0xD8) return std::nullopt;
            return out;
        }
        // With pos 2 and length 16, body is 6 and the next marker is at 20.
        pos = body + length - 2;
    }
    return std::nullopt;
}

}  // namespace tovalin
