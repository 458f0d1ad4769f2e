/*
 * Forwards each read to the inner reader and logs the bytes delivered, not those asked for.
 */
#include "src/meta/counting_read.h"

#include <algorithm>

namespace tovalin {

CountingRead::CountingRead(RandomRead& inner, qint64 limit)
    : RandomRead(limit < 0 ? inner.length() : std::min(limit, inner.length())), _inner(inner) {}

qint64 CountingRead::bytesOutside(qint64 start, qint64 end) const {
    qint64 outside = 0;
    for (const auto& [offset, n] : _ranges) {
        // Clamped at 0 when disjoint: 10 bytes read at 5 overlap [8, 12) by 4, so 6 count as
        // outside.
        const qint64 overlap = std::max<qint64>(0, std::min(offset + n, end) - std::max(offset, start));
        outside += n - overlap;
    }
    return outside;
}

qint64 CountingRead::_readRaw(qint64 offset, void* dst, qint64 count) {
    const qint64 got = _inner.readInto(offset, dst, count);
    _bytes += got;
    _ranges.emplace_back(offset, got);
    return got;
}

}  // namespace tovalin
