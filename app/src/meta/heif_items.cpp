#include "src/meta/heif_items.h"

#include "src/meta/iso_box.h"
#include "src/meta/random_read.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace tovalin {

namespace detail {

namespace {

// Grids of thousands of tiles still keep their "meta" box near a megabyte.
constexpr std::uint64_t kMaxMetaForCanvas = 16 * 1024 * 1024;

std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Big-endian reads over the body of the "meta" box. Reading past its end
// marks the cursor failed.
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

// The entries of the "iinf" box whose body starts at `p`. Only entries of
// version 2 and up carry a type. False when a field lies beyond the meta box.
bool readIinf(Cur c, std::size_t p, std::size_t boxEnd, std::vector<HeifItem>& items) {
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
            HeifItem item;
            item.id = static_cast<std::uint32_t>(c.read(v < 3 ? 2 : 4));
            c.read(2);
            if (v >= 2 && c.pos <= c.size && c.size - c.pos >= 4) std::memcpy(item.type.data(), c.data + c.pos, 4);
            if (!c.failed) items.push_back(item);
        }
        if (size < 8 || c.failed) break;
        q += size;
    }
    return !c.failed;
}

// Records, for every item `index` knows, the location the "iloc" box at `p`
// gives it; a later entry replaces an earlier one. False when a field lies
// beyond the meta box.
bool readIloc(Cur c, std::size_t p, const std::unordered_map<std::uint32_t, std::size_t>& index,
              std::vector<HeifItem>& items) {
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
        const auto construction = (version == 1 || version == 2) ? c.read(2) & 15 : 0;
        c.read(2);
        const auto base = c.read(baseSize);
        const auto extents = c.read(2);
        HeifItem at;
        if (offsetSize + lengthSize + indexSize == 0) {
            // Extents of no bytes at all: nothing to walk, and walking them
            // 65,535 times per item is how a tiny box makes a long loop.
            at.offset = base;
        } else {
            for (std::uint64_t e = 0; e < extents && !c.failed; ++e) {
                c.read(indexSize);
                const auto offset = c.read(offsetSize);
                const auto length = c.read(lengthSize);
                if (e == 0) at.offset = addSaturating(base, offset);
                at.length = addSaturating(at.length, length);
            }
        }
        const auto found = index.find(static_cast<std::uint32_t>(id));
        // Construction 2 (bytes of another item) is left unlocated.
        if (extents > 0 && construction < 2 && !c.failed && found != index.end()) {
            HeifItem& item = items[found->second];
            item.located = true;
            item.inIdat = construction == 1;
            item.offset = at.offset;
            item.length = at.length;
        }
    }
    return !c.failed;
}

}  // namespace

bool HeifItem::is(const char (&fourcc)[5]) const { return std::memcmp(type.data(), fourcc, 4) == 0; }

std::optional<HeifItems> readHeifItems(RandomRead& reader, std::uint64_t maxMeta) {
    HeifItems out;
    const auto meta = findBox(reader, 0, reader.length(), "meta");
    if (!meta) return out;
    // A claim beyond the end of the file costs only what the file holds.
    const auto inFile = std::uint64_t(std::max<qint64>(0, reader.length() - meta->contentStart()));
    const std::uint64_t held = std::min(meta->size - std::uint64_t(meta->headerLength), inFile);
    if (held > maxMeta) return std::nullopt;
    const QByteArray contents = reader.readAt(meta->contentStart(), qint64(held));
    Cur c{reinterpret_cast<const std::uint8_t*>(contents.constData()), static_cast<std::size_t>(contents.size()), 0};
    std::vector<std::size_t> ilocs;  // read once every item is known, in order: later entries win
    for (std::size_t pos = 4; pos + 8 <= c.size;) {
        c.pos = pos;
        const auto size = c.read(4);
        if (size < 8 || size > c.size - pos) break;
        if (c.is(pos + 4, "iinf")) {
            out.complete = readIinf(c, pos + 8, pos + size, out.items) && out.complete;
        } else if (c.is(pos + 4, "iloc")) {
            ilocs.push_back(pos + 8);
        } else if (c.is(pos + 4, "idat") && out.idatStart < 0) {
            out.idatStart = meta->contentStart() + qint64(pos) + 8;
            out.idatLength = qint64(size) - 8;
        }
        pos += size;
    }
    std::unordered_map<std::uint32_t, std::size_t> index;
    for (std::size_t i = out.items.size(); i-- > 0;) index[out.items[i].id] = i;  // the first of an id wins
    for (const std::size_t p : ilocs) out.complete = readIloc(c, p, index, out.items) && out.complete;
    return out;
}

QByteArray readHeifItem(RandomRead& reader, const HeifItems& items, const HeifItem& item, qint64 count) {
    if (!item.located || count <= 0) return {};
    std::uint64_t start = item.offset;
    std::uint64_t limit = static_cast<std::uint64_t>(reader.length());
    if (item.inIdat) {
        if (items.idatStart < 0 || item.offset >= std::uint64_t(items.idatLength)) return {};
        start = std::uint64_t(items.idatStart) + item.offset;
        limit = std::uint64_t(items.idatStart + items.idatLength);
    }
    if (start >= limit) return {};
    const std::uint64_t n = std::min({std::uint64_t(count), item.length, limit - start});
    return reader.readAt(qint64(start), qint64(n));
}

}  // namespace detail

std::optional<HeifCanvas> heifLargestDerivedCanvas(RandomRead& reader) {
    // Tables cut short still count for what they list: the decoder may read
    // as far as they go.
    const auto items = detail::readHeifItems(reader, detail::kMaxMetaForCanvas);
    if (!items) return std::nullopt;
    HeifCanvas largest;
    for (const detail::HeifItem& item : items->items) {
        const bool grid = item.is("grid");
        if (!grid && !item.is("iovl")) continue;
        // grid: version, flags, rows - 1, columns - 1, then the size;
        // iovl: version, flags, four 16-bit fill values, then the size.
        // Flag bit 0 makes the size fields 32 bits wide instead of 16.
        const QByteArray head = detail::readHeifItem(reader, *items, item, 18);
        if (head.size() < 2) continue;
        const auto* b = reinterpret_cast<const std::uint8_t*>(head.constData());
        const int field = (b[1] & 1) ? 4 : 2;
        const int at = grid ? 4 : 10;
        if (head.size() < at + 2 * field) continue;
        const auto value = [&](int p) {
            std::uint32_t v = 0;
            for (int i = 0; i < field; ++i) v = v << 8 | b[p + i];
            return v;
        };
        const HeifCanvas canvas{value(at), value(at + field)};
        if (canvas.pixels() > largest.pixels()) largest = canvas;
    }
    return largest;
}

}  // namespace tovalin
