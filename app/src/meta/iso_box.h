#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>

namespace tovalin {
class RandomRead;
}

namespace tovalin::detail {

// A box of an ISO base media file (MP4, MOV, HEIF).
// Values and pure functions: any thread.
struct Box {
    qint64 start = 0;        // the header's offset
    std::uint64_t size = 0;  // including the header
    int headerLength = 8;    // 16 with a 64-bit size
    qint64 contentStart() const { return start + headerLength; }
    // May lie beyond the container and the file; saturates instead of
    // overflowing for absurd 64-bit sizes.
    qint64 end() const;
};

// Walks the boxes between `start` and `end` by their headers alone (at most
// 16 bytes read per box) and gives the first of type `type`. A size of 0
// means "to `end`", 1 a 64-bit size (used only when all 16 header bytes could
// be read). A size below the header's own length ends the walk: not found.
std::optional<Box> findBox(RandomRead& reader, qint64 start, qint64 end, const char (&type)[5]);

}  // namespace tovalin::detail
