/*
 * Serves positioned reads by copying from one data pointer, which both constructors set.
 */
#include "src/meta/memory_read.h"

#include <cstring>

namespace tovalin {

// The base takes the size before the move empties `bytes`; _data points into _owned, so _owned
// must stay declared first.
MemoryRead::MemoryRead(QByteArray bytes)
    : RandomRead(bytes.size()),
      _owned(std::move(bytes)),
      _data(reinterpret_cast<const std::uint8_t*>(_owned.constData())) {}

MemoryRead::MemoryRead(const std::uint8_t* data, std::size_t size)
    : RandomRead(static_cast<qint64>(size)), _data(data) {}

qint64 MemoryRead::_readRaw(qint64 offset, void* dst, qint64 count) {
    std::memcpy(dst, _data + offset, static_cast<std::size_t>(count));
    return count;
}

}  // namespace tovalin
