#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovalin {

class RandomRead;

namespace detail {

// The items a HEIF file's "meta" box lists ("iinf") with where their bytes
// lie ("iloc"), read from the box headers and fields alone.
// Values and pure functions: any thread.
struct HeifItem {
    std::uint32_t id = 0;
    std::array<char, 4> type{};  // "hvc1", "grid", "Exif" ...; empty before entry version 2
    bool located = false;        // "iloc" lists it with at least one extent
    bool inIdat = false;         // offset counts from the start of the "idat" box's data
    std::uint64_t offset = 0;    // of its first extent
    std::uint64_t length = 0;    // of all its extents together
    bool is(const char (&fourcc)[5]) const;
};

struct HeifItems {
    std::vector<HeifItem> items;  // in "iinf" order
    qint64 idatStart = -1;        // in the file; -1 without an "idat" box
    qint64 idatLength = 0;
    bool complete = true;  // no field of "iinf" or "iloc" lay beyond the box
};

// None when the file holds more than `maxMeta` bytes of the "meta" box; no
// items without one. Entries up to a field that lies beyond the box are kept.
std::optional<HeifItems> readHeifItems(RandomRead& reader, std::uint64_t maxMeta);

// Up to `count` bytes of an item from its start; short when it is.
QByteArray readHeifItem(RandomRead& reader, const HeifItems& items, const HeifItem& item, qint64 count);

}  // namespace detail

struct HeifCanvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pixels() const { return std::uint64_t(width) * height; }
};

// The largest picture that a derived item of a HEIF file (a grid of tiles or
// an overlay) declares: a decoder allocates that whole canvas whatever the
// item's "ispe" says. 0 x 0 when the file has none; none when the file holds
// over 16 MiB of "meta" box, which no real picture needs.
std::optional<HeifCanvas> heifLargestDerivedCanvas(RandomRead& reader);

}  // namespace tovalin
