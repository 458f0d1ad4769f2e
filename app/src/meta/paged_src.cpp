/*
 * Turns scattered small reads into whole-page reads: the integer readers and the block copy all go
 * through one page lookup, which fills a page from the reader on first use. A pointer from that
 * lookup holds only until a later lookup empties the cache, so each caller copies bytes out before
 * asking for another page.
 */
#include "src/meta/paged_src.h"

#include "src/meta/random_read.h"

#include <algorithm>
#include <cstring>

namespace tovalin::detail {

Src::Src(RandomRead& reader, qint64 limit)
    : _reader(reader), _length(limit < 0 ? reader.length() : std::min(limit, reader.length())) {}

const std::uint8_t* Src::_page(qint64 offset) {
    const qint64 number = offset / kPageSize;
    if (number == _lastNumber) return _lastPage;
    auto it = _pages.find(number);
    if (it == _pages.end()) {
        // Emptying the map frees the page _lastPage points to; both _last fields are set again
        // below before anything can use them.
        if (_pages.size() > kMaxPages) _pages.clear();
        auto page = std::make_unique<std::uint8_t[]>(kPageSize);  // zero-filled
        const qint64 start = number * kPageSize;
        // A short or failed read leaves the rest of the page zero, and the page stays cached that
        // way until the cache is emptied.
        if (start < _length) _reader.readInto(start, page.get(), std::min(kPageSize, _length - start));
        it = _pages.emplace(number, std::move(page)).first;
    }
    _lastNumber = number;
    _lastPage = it->second.get();
    return _lastPage;
}

std::uint8_t Src::byte(qint64 offset) {
    if (offset < 0 || offset >= _length) return 0;
    return _page(offset)[offset % kPageSize];
}

void Src::copy(qint64 offset, void* dst, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(dst);
    std::memset(out, 0, count);
    // Clip to the source first so a huge count never loops over absent pages.
    qint64 from = std::max<qint64>(offset, 0);
    // An offset past the end makes the range empty. With offset -2 and count 6 in a longer source,
    // bytes 0 to 3 land at out + 2 and the first two stay zero.
    const qint64 end = offset > _length ? offset : std::min<qint64>(_length, offset + static_cast<qint64>(count));
    while (from < end) {
        const qint64 inPage = from % kPageSize;
        const qint64 n = std::min(kPageSize - inPage, end - from);
        std::memcpy(out + (from - offset), _page(from) + inPage, static_cast<std::size_t>(n));
        from += n;
    }
}

std::uint16_t Src::u16(qint64 offset, ByteOrder order) {
    std::uint8_t b[2];
    // A value across a page edge, such as one at offset 4095, goes byte by byte, as does one
    // partly outside the source, whose missing bytes become 0.
    if (offset >= 0 && offset % kPageSize <= kPageSize - 2 && offset + 2 <= _length) {
        std::memcpy(b, _page(offset) + offset % kPageSize, 2);
    } else {
        b[0] = byte(offset);
        b[1] = byte(offset + 1);
    }
    return order == ByteOrder::little ? static_cast<std::uint16_t>(b[0] | b[1] << 8)
                                      : static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

std::uint32_t Src::u32(qint64 offset, ByteOrder order) {
    std::uint8_t b[4];
    if (offset >= 0 && offset % kPageSize <= kPageSize - 4 && offset + 4 <= _length) {
        std::memcpy(b, _page(offset) + offset % kPageSize, 4);
    } else {
        for (int i = 0; i < 4; ++i) b[i] = byte(offset + i);
    }
    // Widening before the shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
    if (order == ByteOrder::little)
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

}  // namespace tovalin::detail
