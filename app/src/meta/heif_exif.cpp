#include "src/meta/heif_exif.h"

#include "src/meta/iso_box.h"
#include "src/meta/random_read.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tovalin {

namespace {

constexpr std::uint64_t kMaxMetaBox = 4 * 1024 * 1024;
// An Exif item holds a TIFF structure and perhaps a thumbnail; anything
// larger is not worth holding in memory for one date.
constexpr qint64 kMaxExifItem = 16 * 1024 * 1024;

std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Big-endian reads over the body of the "meta" box. Reading past its end
// marks the cursor failed, which makes the whole lookup give none.
struct Cur {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    bool failed = false;

    std::uint64_t read(int n) {
        if (n == 0 || failed) return 0;
        if (n > 8 || pos > size || static_cast<std::size_t>(n) > size - pos) {
            failed = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | data[pos + i];
        pos += static_cast<std::size_t>(n);
        return v;
    }
    bool is(std::size_t at, const char* fourcc) const {
        return at <= size && size - at >= 4 && std::memcmp(data + at, fourcc, 4) == 0;
    }
};

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The id of the first item of type "Exif" listed by the "iinf" box whose
// body starts at `p`. Only entries of version 2 and up carry a type. Sets
// `failed` when a field lies beyond the meta box.
std::optional<std::uint32_t> exifItemId(Cur c, std::size_t p, std::size_t boxEnd, bool& failed) {
    c.pos = p;
    const auto version = c.read(1);
    c.read(3);
    const auto count = c.read(version == 0 ? 2 : 4);
    std::size_t q = c.pos;
    for (std::uint64_t looked = 0; !c.failed && looked < count && q + 8 <= boxEnd; ++looked) {
        c.pos = q;
        const auto size = c.read(4);
        if (c.is(q + 4, "infe") && size >= 20) {
            c.pos = q + 8;
            const auto v = c.read(1);
            c.read(3);
            const auto id = c.read(v < 3 ? 2 : 4);
            c.read(2);
            if (v >= 2 && c.is(c.pos, "Exif") && !c.failed) return static_cast<std::uint32_t>(id);
        }
        if (size < 8 || c.failed) break;
        q += size;
    }
    failed = c.failed;
    return std::nullopt;
}

// Sets `found` to the last location the "iloc" box at `p` records for
// `wanted`, if it lists it; false when a field lies beyond the meta box.
bool readIloc(Cur c, std::size_t p, std::uint32_t wanted, std::optional<Extent>& found) {
    c.pos = p;
    const auto version = c.read(1);
    c.read(3);
    const auto sizes = c.read(1);
    const int offsetSize = int(sizes >> 4), lengthSize = int(sizes & 15);
    const auto sizes2 = c.read(1);
    const int baseSize = int(sizes2 >> 4);
    const int indexSize = (version == 1 || version == 2) ? int(sizes2 & 15) : 0;
    const int idSize = version < 2 ? 2 : 4;
    const auto itemCount = c.read(idSize);
    for (std::uint64_t i = 0; i < itemCount && !c.failed; ++i) {
        const auto id = c.read(idSize);
        if (version == 1 || version == 2) c.read(2);
        c.read(2);
        const auto base = c.read(baseSize);
        const auto extents = c.read(2);
        Extent item;
        if (offsetSize + lengthSize + indexSize == 0) {
            // Extents of no bytes at all: nothing to walk, and walking them
            // 65,535 times per item is how a tiny box makes a long loop.
            item.offset = base;
        } else {
            for (std::uint64_t e = 0; e < extents && !c.failed; ++e) {
                c.read(indexSize);
                const auto offset = c.read(offsetSize);
                const auto length = c.read(lengthSize);
                if (e == 0) item.offset = addSaturating(base, offset);
                item.length = addSaturating(item.length, length);
            }
        }
        if (extents > 0 && id == wanted && !c.failed) found = item;
    }
    return !c.failed;
}

std::optional<Extent> findExifExtent(const QByteArray& contents) {
    Cur c{reinterpret_cast<const std::uint8_t*>(contents.constData()), static_cast<std::size_t>(contents.size()), 0};
    std::optional<std::uint32_t> exifId;
    std::vector<std::size_t> ilocs;  // read once the Exif item is known, in order: later entries win
    bool failed = false;
    for (std::size_t pos = 4; pos + 8 <= c.size;) {
        c.pos = pos;
        const auto size = c.read(4);
        if (size < 8 || size > c.size - pos) break;
        if (c.is(pos + 4, "iinf")) {
            if (auto id = exifItemId(c, pos + 8, pos + size, failed)) exifId = id;
            if (failed) return std::nullopt;
        } else if (c.is(pos + 4, "iloc")) {
            ilocs.push_back(pos + 8);
        }
        pos += size;
    }
    if (!exifId) return std::nullopt;
    std::optional<Extent> found;
    for (const std::size_t p : ilocs) {
        if (!readIloc(c, p, *exifId, found)) return std::nullopt;
    }
    return found;
}

}  // namespace

std::optional<ByteRange> heifExifTiffRange(RandomRead& reader) {
    const auto meta = detail::findBox(reader, 0, reader.length(), "meta");
    if (!meta || meta->size > kMaxMetaBox) return std::nullopt;
    const QByteArray contents = reader.readAt(meta->contentStart(), qint64(meta->size) - meta->headerLength);
    const auto extent = findExifExtent(contents);
    if (!extent) return std::nullopt;
    const auto fileLength = static_cast<std::uint64_t>(reader.length());
    if (extent->length < 8 || extent->offset > fileLength || extent->length > fileLength - extent->offset)
        return std::nullopt;
    std::uint8_t head[4];
    if (reader.readInto(qint64(extent->offset), head, 4) < 4) return std::nullopt;
    const std::uint64_t tiffStart =
        (std::uint64_t(head[0]) << 24 | std::uint64_t(head[1]) << 16 | std::uint64_t(head[2]) << 8 | head[3]) + 4;
    if (tiffStart >= extent->length) return std::nullopt;
    return ByteRange{qint64(extent->offset + tiffStart), qint64(extent->length - tiffStart)};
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
