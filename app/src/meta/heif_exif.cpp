/*
 * Locates the Exif item of a HEIF file through the item tables of its "meta" box and narrows it to
 * the TIFF structure inside. The path variant opens a reader and hands it on; the reader variant
 * asks for the range first and fetches the bytes only once the range has passed its checks. A
 * missing item, a bad range or a short read gives none.
 */
#include "src/meta/heif_exif.h"

#include "src/meta/heif_items.h"
#include "src/meta/random_read.h"

#include <algorithm>
#include <cstdint>

namespace tovalin {

namespace {

constexpr std::uint64_t kMaxMetaBox = 4 * 1024 * 1024;
// An Exif item holds a TIFF structure and perhaps a thumbnail; anything
// larger is not worth holding in memory for one date.
constexpr qint64 kMaxExifItem = 16 * 1024 * 1024;

}  // namespace

std::optional<ByteRange> heifExifTiffRange(RandomRead& reader) {
    const auto items = detail::readHeifItems(reader, kMaxMetaBox);
    if (!items || !items->complete) return std::nullopt;
    const auto exif = std::find_if(items->items.begin(), items->items.end(),
                                   [](const detail::HeifItem& item) { return item.is("Exif"); });
    if (exif == items->items.end() || !exif->located) return std::nullopt;
    std::uint64_t offset = exif->offset;
    auto end = static_cast<std::uint64_t>(reader.length());
    if (exif->inIdat) {
        // An item in "idat" counts from that box's data, so its start and its limit both move
        // there.
        if (items->idatStart < 0 || offset > std::uint64_t(items->idatLength)) return std::nullopt;
        offset += std::uint64_t(items->idatStart);
        end = std::uint64_t(items->idatStart + items->idatLength);
    }
    const std::uint64_t length = exif->length;
    // Compared by subtraction, since offset + length could wrap around in 64 bits.
    if (length < 8 || offset > end || length > end - offset) return std::nullopt;
    std::uint8_t head[4];
    if (reader.readInto(qint64(offset), head, 4) < 4) return std::nullopt;
    // The item opens with a 32-bit big-endian count of the bytes between that field and the TIFF
    // header: 00 00 00 06 gives 6 + 4 = 10, just past an "Exif\0\0" prefix. Summed in 64 bits, so
    // FF FF FF FF cannot wrap.
    const std::uint64_t tiffStart =
        (std::uint64_t(head[0]) << 24 | std::uint64_t(head[1]) << 16 | std::uint64_t(head[2]) << 8 | head[3]) + 4;
    if (tiffStart >= length) return std::nullopt;
    return ByteRange{qint64(offset + tiffStart), qint64(length - tiffStart)};
}

std::optional<QByteArray> heifExifTiffFrom(RandomRead& reader) {
    const auto range = heifExifTiffRange(reader);
    if (!range || range->length > kMaxExifItem) return std::nullopt;
    QByteArray bytes = reader.readAt(range->offset, range->length);
    if (bytes.size() < range->length) return std::nullopt;
    return bytes;
}

std::optional<QByteArray> heifExifTiff(const QString& path) {
    auto reader = RandomRead::open(path);
    if (!reader) return std::nullopt;
    return heifExifTiffFrom(*reader);
}

}  // namespace tovalin
