/*
 * Walks a TIFF structure by offsets relative to its start. A view made once the byte order is
 * known reads a directory's entry count, and the positions of entries and of the next link are
 * computed from that count. Positions are tested against the structure's size before bytes are
 * fetched, so one beyond the end gives none.
 */
#include "src/meta/tiff_view.h"

#include <algorithm>

namespace tovalin::detail {

std::optional<TiffView> TiffView::at(Src& src, qint64 base, qint64 size) {
    if (base < 0 || size < 8 || !src.has(base, 8)) return std::nullopt;
    // A declared size of 500 at base 900 of a 1000-byte source becomes 100.
    size = std::min(size, src.length() - base);
    const std::uint8_t b0 = src.byte(base), b1 = src.byte(base + 1);
    if (b0 == 'I' && b1 == 'I') return TiffView(src, base, size, ByteOrder::little);
    if (b0 == 'M' && b1 == 'M') return TiffView(src, base, size, ByteOrder::big);
    return std::nullopt;
}

std::optional<Ifd> TiffView::ifd(std::uint32_t offset) {
    if (offset == 0 || !has(offset, 2)) return std::nullopt;
    return Ifd{offset, u16(offset)};
}

std::optional<IfdEntry> TiffView::entry(const Ifd& ifd, int j) {
    // Entry 2 of a directory at offset 8 starts at 8 + 2 + 24 = 34; 64-bit sums cannot wrap.
    const qint64 at = qint64(ifd.offset) + 2 + 12 * qint64(j);
    if (j < 0 || j >= ifd.count || !has(at, 12)) return std::nullopt;
    IfdEntry e;
    e.tag = u16(at);
    e.type = u16(at + 2);
    e.count = u32(at + 4);
    e.field = u32(at + 8);
    e.field16 = u16(at + 8);
    e.fieldAt = at + 8;
    return e;
}

std::optional<std::uint32_t> TiffView::next(const Ifd& ifd) {
    const qint64 at = qint64(ifd.offset) + 2 + 12 * qint64(ifd.count);
    if (!has(at, 4)) return std::nullopt;
    return u32(at);
}

std::optional<std::string> TiffView::text(const IfdEntry& entry, std::size_t maxLength) {
    // ASCII, BYTE, SBYTE and UNDEFINED are one byte per count; a date stored
    // as anything wider is not text.
    if (entry.type != 2 && entry.type != 1 && entry.type != 6 && entry.type != 7) return std::nullopt;
    const qint64 count = entry.count;
    const qint64 at = count <= 4 ? entry.fieldAt : qint64(entry.field);
    if (!has(at, count)) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(std::min<qint64>(count, qint64(maxLength)));
    std::string out(n, '\0');
    _src.copy(_base + at, out.data(), n);
    // Without a NUL, find() gives npos and min() keeps all n bytes.
    out.resize(std::min(out.find('\0'), n));
    return out;
}

}  // namespace tovalin::detail
