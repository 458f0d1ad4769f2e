#pragma once

#include "src/meta/paged_src.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovalin::detail {

// One 12-byte IFD entry (TIFF 6.0), fields in the structure's byte order.
struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t field = 0;    // the 4-byte value-or-offset field as a 32-bit value
    std::uint16_t field16 = 0;  // its first two bytes as a 16-bit value
    qint64 fieldAt = 0;         // where the field lies, relative to the structure

    // A SHORT (type 3) is the field's first two bytes; anything else all four.
    std::uint32_t value() const { return type == 3 ? field16 : field; }
};

struct Ifd {
    std::uint32_t offset = 0;
    std::uint16_t count = 0;
};

// A TIFF structure ("II" or "MM", a 16-bit magic, the first IFD's offset)
// starting at `base` of a paged source and `size` bytes long; every offset
// it hands out or takes is relative to `base` and checked against `size`, so
// a TIFF inside a JPEG segment or a HEIF item never reads outside it. This is
// the one walker behind both the EXIF dates and the RAW previews; each caller
// decides which IFDs to follow and guards against loops and depth itself.
// Owner thread: the one that made it; never shared.
class TiffView {
public:
    // None unless the structure starts with "II" or "MM" and is at least 8
    // bytes long. The magic is not checked (ORF says "RO", RW2 0x55).
    static std::optional<TiffView> at(Src& src, qint64 base, qint64 size);

    ByteOrder order() const { return _order; }
    qint64 size() const { return _size; }
    std::uint16_t magic() { return u16(2); }
    std::uint32_t firstIfd() { return u32(4); }

    // The IFD at `offset`: none when offset is 0 or its count would end
    // beyond the structure.
    std::optional<Ifd> ifd(std::uint32_t offset);
    // Entry j, or none when its 12 bytes would end beyond the structure.
    std::optional<IfdEntry> entry(const Ifd& ifd, int j);
    // Where the next-IFD offset of `ifd` lies, none when beyond the end.
    std::optional<std::uint32_t> next(const Ifd& ifd);

    // The entry's bytes as text: `count` bytes for an ASCII or byte-sized
    // type (inline when at most 4, else at the field's offset), cut at the
    // first NUL and at `maxLength`. None when they lie beyond the structure.
    std::optional<std::string> text(const IfdEntry& entry, std::size_t maxLength);

    bool has(qint64 offset, qint64 count) const {
        return offset >= 0 && count >= 0 && offset <= _size && count <= _size - offset;
    }
    std::uint16_t u16(qint64 offset) { return has(offset, 2) ? _src.u16(_base + offset, _order) : 0; }
    std::uint32_t u32(qint64 offset) { return has(offset, 4) ? _src.u32(_base + offset, _order) : 0; }

private:
    TiffView(Src& src, qint64 base, qint64 size, ByteOrder order)
        : _src(src), _base(base), _size(size), _order(order) {}

    Src& _src;
    qint64 _base;
    qint64 _size;
    ByteOrder _order;
};

}  // namespace tovalin::detail
