#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tovalin {

class RandomRead;

namespace detail {

enum class ByteOrder { little, big };

// Reads small values of a large file through a cache of 4096-byte pages, so
// that walking IFDs or box headers costs a handful of page reads. Bytes
// outside [0, length) read as 0: callers check offsets against length()
// before they trust a value. The cache is emptied whenever it holds more than
// 256 pages and another is needed, which bounds it to about 1 MiB.
// Owner thread: the one that made it; never shared.
class Src {
public:
    static constexpr qint64 kPageSize = 4096;
    static constexpr std::size_t kMaxPages = 256;

    // `limit`, when not negative, hides everything of the reader beyond it.
    explicit Src(RandomRead& reader, qint64 limit = -1);

    qint64 length() const { return _length; }
    RandomRead& reader() { return _reader; }

    std::uint8_t byte(qint64 offset);
    std::uint16_t u16(qint64 offset, ByteOrder order);
    std::uint32_t u32(qint64 offset, ByteOrder order);
    // Copies `count` bytes through the cache (zeros beyond the end).
    void copy(qint64 offset, void* dst, std::size_t count);
    // Whether `count` bytes from `offset` lie inside the source.
    bool has(qint64 offset, qint64 count) const {
        return offset >= 0 && count >= 0 && offset <= _length && count <= _length - offset;
    }

private:
    const std::uint8_t* _page(qint64 offset);

    RandomRead& _reader;
    qint64 _length;
    qint64 _lastNumber = -1;
    const std::uint8_t* _lastPage = nullptr;
    std::unordered_map<qint64, std::unique_ptr<std::uint8_t[]>> _pages;
};

}  // namespace detail
}  // namespace tovalin
