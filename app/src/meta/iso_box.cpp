/*
 * Steps over sibling boxes by their sizes until the type matches; callers descend by searching
 * again between the found box's contentStart() and end().
 */
#include "src/meta/iso_box.h"

#include "src/meta/random_read.h"

#include <cstring>
#include <limits>

namespace tovalin::detail {

namespace {

std::uint64_t be(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

qint64 Box::end() const {
    constexpr auto kMax = std::numeric_limits<qint64>::max();
    if (size > static_cast<std::uint64_t>(kMax - start)) return kMax;
    return start + static_cast<qint64>(size);
}

std::optional<Box> findBox(RandomRead& reader, qint64 start, qint64 end, const char (&type)[5]) {
    qint64 pos = start;
    while (pos >= 0 && pos < end && end - pos >= 8) {
        std::uint8_t head[16];
        const qint64 got = reader.readInto(pos, head, 16);
        if (got < 8) return std::nullopt;
        Box box{pos, be(head, 4), 8};
        // With fewer than 16 bytes read the size stays 1 and fails the header-length check below.
        if (box.size == 1 && got == 16) {
            box.size = be(head + 8, 8);
            box.headerLength = 16;
        } else if (box.size == 0) {
            box.size = static_cast<std::uint64_t>(end - pos);
        }
        if (box.size < static_cast<std::uint64_t>(box.headerLength)) return std::nullopt;
        if (std::memcmp(head + 4, type, 4) == 0) return box;
        // Tested after the type, so a last box that reaches or overruns `end` can still be found.
        // Beyond this line the size is below end - pos, so neither the cast nor the addition
        // overflows.
        if (box.size >= static_cast<std::uint64_t>(end - pos)) return std::nullopt;
        pos += static_cast<qint64>(box.size);
    }
    return std::nullopt;
}

}  // namespace tovalin::detail
