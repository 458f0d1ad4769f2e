/*
 * Checks which canvas size is reported for a HEIF file whose picture is put together from other
 * items, as a grid or an overlay. Small builders write the item list, the item locations and the
 * item data, and canvasOf runs the reader on the bytes. A canvas of zero pixels means that no
 * derived item could be measured, while an empty result means that the file was refused, and the
 * tests keep the two apart.
 */
#include "src/meta/heif_items.h"
#include "src/meta/memory_read.h"

#include "meta_fixture.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::be16;
using test::be32;
using test::box;
using test::fullBox;

const QByteArray kFtyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));

// A version 2 entry: id, a zero protection index, the four-letter type and an empty name.
QByteArray infe(std::uint16_t id, const char* type) {
    return fullBox("infe", 2, be16(id) + be16(0) + type + QByteArray(1, 0));
}

// iloc v1 with 4-byte offsets and lengths, one extent per item.
struct Loc {
    std::uint16_t id;
    int construction;  // 0: in the file, 1: in idat
    // Counted from the start of the file for construction 0, and from the start of the idat
    // payload for construction 1.
    std::uint32_t offset;
    std::uint32_t length;
};
QByteArray iloc(std::initializer_list<Loc> locs) {
    // 0x44 sets four-byte offsets and lengths; the zero byte leaves out the base offset and the
    // extent index.
    QByteArray body = QByteArray("\x44\x00", 2) + be16(std::uint16_t(locs.size()));
    for (const Loc& l : locs)
        body += be16(l.id) + be16(std::uint16_t(l.construction)) + be16(0) + be16(1) + be32(l.offset) + be32(l.length);
    return fullBox("iloc", 1, body);
}

// The second byte is the flags, and 0 means 16-bit sizes. The next two hold rows and columns less
// one, so this is a 2 by 2 grid in 8 bytes.
QByteArray grid16(std::uint16_t w, std::uint16_t h) { return QByteArray("\0\0\1\1", 4) + be16(w) + be16(h); }
// Flag 1 switches to 32-bit sizes, which makes the data 12 bytes long.
QByteArray grid32(std::uint32_t w, std::uint32_t h) { return QByteArray("\0\1\1\1", 4) + be32(w) + be32(h); }
// Version and flags, an 8-byte fill colour, the canvas size and one pair of offsets: 2 + 8 + 4 + 4
// = 18 bytes, the length used for it in iloc below.
QByteArray overlay16(std::uint16_t w, std::uint16_t h) {
    return QByteArray("\0\0", 2) + QByteArray(8, '\xff') + be16(w) + be16(h) + be16(0) + be16(0);
}

std::optional<HeifCanvas> canvasOf(const QByteArray& file) {
    MemoryRead reader(file);
    return heifLargestDerivedCanvas(reader);
}

TEST(HeifCanvas, TheLargestDerivedItemCountsWhereverItsBytesLie) {
    const QByteArray tiles = infe(1, "hvc1") + infe(2, "hvc1");
    // An item in mdat: the file offset is known once ftyp and mdat's header are.
    const QByteArray mdatGrid = box("mdat", grid32(70000, 50000));
    const auto mdatAt = std::uint32_t(kFtyp.size() + 8);
    // Expected pixels are width times height. The overlay's 900,000,000 must win over the grid's
    // 10,000, and its data starts at idat offset 8, right after the grid. The cut grid has a
    // length of 5, which ends after the first byte of its width.
    const struct {
        const char* trap;
        QByteArray file;
        std::uint64_t pixels;
    } cases[] = {
        {"grid in idat, 16-bit size",
         kFtyp + fullBox("meta", 0,
                         fullBox("iinf", 0, be16(3) + tiles + infe(3, "grid")) + iloc({{3, 1, 0, 8}}) +
                             box("idat", grid16(4108, 1792))),
         4108ull * 1792},
        {"grid in mdat, 32-bit size",
         kFtyp + mdatGrid +
             fullBox("meta", 0, fullBox("iinf", 0, be16(1) + infe(5, "grid")) + iloc({{5, 0, mdatAt, 12}})),
         70000ull * 50000},
        {"overlay beside a smaller grid, iloc before iinf",
         kFtyp + fullBox("meta", 0,
                         iloc({{3, 1, 0, 8}, {4, 1, 8, 18}}) +
                             fullBox("iinf", 0, be16(2) + infe(3, "grid") + infe(4, "iovl")) +
                             box("idat", grid16(100, 100) + overlay16(30000, 30000))),
         30000ull * 30000},
        {"only coded images", kFtyp + fullBox("meta", 0, fullBox("iinf", 0, be16(2) + tiles)), 0},
        {"grid that iloc does not list",
         kFtyp + fullBox("meta", 0, fullBox("iinf", 0, be16(1) + infe(3, "grid")) + box("idat", grid16(9, 9))), 0},
        {"grid data cut before its size",
         kFtyp + fullBox("meta", 0,
                         fullBox("iinf", 0, be16(1) + infe(3, "grid")) + iloc({{3, 1, 0, 5}}) +
                             box("idat", grid16(9000, 9000))),
         0},
        {"no meta box", kFtyp + box("mdat", grid16(9000, 9000)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        const auto canvas = canvasOf(c.file);
        // Even the files expected to give 0 must return a value; having no derived item is not a
        // refusal.
        ASSERT_TRUE(canvas.has_value());
        EXPECT_EQ(canvas->pixels(), c.pixels);
    }
}

TEST(HeifCanvas, AnItemTableCutShortStillCountsWhatItListedAndOnlyAMetaBoxHeldWholeIsRefused) {
    // The iloc box claims a second item it does not hold; the grid before it
    // is what a decoder would still find.
    const QByteArray cut = fullBox("iloc", 1,
                                   QByteArray("\x44\x00", 2) + be16(2) + be16(3) + be16(1) + be16(0) + be16(1) +
                                       be32(0) + be32(8) + be16(4));
    // The damaged iloc comes last, so the item list and the grid data are whole when it is
    // reached.
    const QByteArray file = kFtyp + fullBox("meta", 0,
                                            fullBox("iinf", 0, be16(1) + infe(3, "grid")) +
                                                box("idat", grid16(20000, 20000)) + cut);
    const auto canvas = canvasOf(file);
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(canvas->width, 20000u);
    EXPECT_EQ(canvas->height, 20000u);

    // Only what the file holds counts: a claim past its end is a damaged
    // file for the decoder to refuse.
    QByteArray claim = kFtyp + be32(0xFFFFFFFF) + "meta";
    // The box claims nearly 4 GiB but holds 64 bytes, and the size limit must not be applied to
    // the claim.
    claim += QByteArray(64, 'A');
    EXPECT_TRUE(canvasOf(claim).has_value());
    QByteArray huge = kFtyp + be32(16 * 1024 * 1024 + 9) + "meta";
    // Here the bytes really are present: a payload of 16 MiB and one byte, matching the declared
    // size, and this is refused.
    huge += QByteArray(16 * 1024 * 1024 + 1, '\0');
    EXPECT_EQ(canvasOf(huge), std::nullopt);
}

}  // namespace
}  // namespace tovalin
