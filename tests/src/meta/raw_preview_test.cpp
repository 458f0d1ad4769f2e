#include "src/meta/counting_read.h"
#include "src/meta/memory_read.h"
#include "src/meta/random_read.h"
#include "src/meta/raw_preview.h"

#include "meta_fixture.h"

#include <QElapsedTimer>
#include <QSize>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tovalin {
namespace {

using test::fakeJpeg;
using test::TiffBuilder;
using E = TiffBuilder::Entry;

std::optional<RawPreview> previewOf(const QByteArray& file) {
    MemoryRead reader(file);
    return extractRawPreviewFrom(reader);
}

// Names a JPEG by its offset; it takes jpegLength in the same IFD to complete the pair.
E jpegAt(std::uint32_t offset) { return TiffBuilder::longValue(0x0201, offset); }
E jpegLength(std::uint32_t length) { return TiffBuilder::longValue(0x0202, length); }
// A one-strip IFD entry set: Compression, StripOffsets, StripByteCounts.
std::vector<E> strip(std::uint16_t compression, std::uint32_t offset, std::uint32_t length) {
    return {TiffBuilder::shortValue(0x0103, compression), TiffBuilder::longValue(0x0111, offset),
            TiffBuilder::longValue(0x0117, length)};
}
// Takes the left list by value and appends to that copy, so the caller's list is unchanged.
std::vector<E> operator+(std::vector<E> a, const std::vector<E>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RawPreview, TakesTheLargestJpegWithTheOrientationOfIfd0) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder t(big);
        const QByteArray small = fakeJpeg(300, false, 's'), large = fakeJpeg(5000, false, 'L');
        const auto smallAt = t.blob(small), largeAt = t.blob(large);
        const auto sub = t.ifd(strip(7, largeAt, 5000) + std::vector<E>{TiffBuilder::shortValue(0x0112, 3)});
        // The sub-IFD was added first and so became IFD0 by default; the real IFD0 has to be set
        // by hand. Its orientation 6 must win over the 3 beside the larger preview.
        t.setFirstIfd(t.ifd({jpegAt(smallAt), jpegLength(300), TiffBuilder::shortValue(0x0112, 6),
                             TiffBuilder::longValue(0x014A, sub)}));
        const auto p = previewOf(t.bytes());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->bytes, large);
        EXPECT_EQ(p->orientation, 6) << "IFD0's, not the sub-IFD's";
        EXPECT_EQ(p->quarterTurns(), 1);
    }
}

// Five sub-IFDs offer something that must be refused: a lossless frame, text, a length past the
// end, a zero length and two strips. Several claim more bytes than the good preview's 4000, so
// accepting one of those on its length would change the result.
TEST(RawPreview, SkipsLosslessStripsAndUnusableCandidates) {
    TiffBuilder t;
    const QByteArray raw = fakeJpeg(9000, true, 'r'), preview = fakeJpeg(4000, false, 'p');
    const auto rawAt = t.blob(raw), previewAt = t.blob(preview), textAt = t.blob(QByteArray(6000, 't'));
    const auto rawIfd = t.ifd(strip(7, rawAt, 9000));
    const auto notJpeg = t.ifd(strip(7, textAt, 6000));
    const auto pastEnd = t.ifd(strip(7, previewAt, 0x7FFFFF00));
    const auto zero = t.ifd(strip(6, previewAt, 0));
    // The strip offsets entry has a count of 2, so its value is not the offset of a single JPEG.
    // The length of 9500 would make it the largest if it were taken as one.
    const auto twoStrips =
        t.ifd({TiffBuilder::shortValue(0x0103, 7), {0x0111, 4, 2, rawAt}, TiffBuilder::longValue(0x0117, 9500)});
    const auto ok = t.ifd({jpegAt(previewAt), jpegLength(4000)});
    // Six offsets do not fit into an entry's four value bytes, so they go into a blob. They are
    // written with le32 to match the builder's default byte order.
    const auto subs = t.blob(test::le32(rawIfd) + test::le32(notJpeg) + test::le32(pastEnd) + test::le32(zero) +
                             test::le32(twoStrips) + test::le32(ok));
    t.setFirstIfd(t.ifd({{0x014A, 4, 6, subs}}));
    const auto p = previewOf(t.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, preview);
    // No IFD carries an orientation, so the result falls back to 1.
    EXPECT_EQ(p->orientation, 1);
}

TEST(RawPreview, OnEqualLengthsTheFirstFoundWins) {
    // Order of discovery: IFD0, then its sub-IFDs, then IFD1.
    TiffBuilder t;
    // The three differ only in their filler letter, which tells the winner apart.
    const QByteArray a = fakeJpeg(1000, false, 'a'), b = fakeJpeg(1000, false, 'b'), c = fakeJpeg(1000, false, 'c');
    const auto aAt = t.blob(a), bAt = t.blob(b), cAt = t.blob(c);
    const auto ifd1 = t.ifd({jpegAt(aAt), jpegLength(1000), TiffBuilder::shortValue(0x0112, 8)});
    const auto sub = t.ifd({jpegAt(bAt), jpegLength(1000)});
    // The pointer to the sub-IFD stands before IFD0's own JPEG pair, and c lies last in the file,
    // yet c must win: neither entry order nor file position decides.
    const auto ifd0 = t.ifd({TiffBuilder::longValue(0x8769, sub), jpegAt(cAt), jpegLength(1000)}, ifd1);
    t.setFirstIfd(ifd0);
    auto p = previewOf(t.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, c);
    EXPECT_EQ(p->orientation, 1) << "IFD1's orientation does not count";

    TiffBuilder u;
    const auto uaAt = u.blob(a), ubAt = u.blob(b);
    const auto u1 = u.ifd({jpegAt(uaAt), jpegLength(1000)});
    const auto usub = u.ifd({jpegAt(ubAt), jpegLength(1000)});
    // IFD0 has no JPEG of its own here, which leaves the sub-IFD and IFD1 to compete.
    u.setFirstIfd(u.ifd({TiffBuilder::longValue(0x014A, usub)}, u1));
    p = previewOf(u.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, b) << "the sub-IFD comes before IFD1";
}

TEST(RawPreview, FollowsAtMostSixteenSubIfdsPerEntryAndEightLevels) {
    // Index 15 is the sixteenth offset and still followed; 16 is the first one beyond the limit.
    for (const int index : {15, 16, 19}) {
        SCOPED_TRACE(index);
        TiffBuilder t;
        const QByteArray jpeg = fakeJpeg(500);
        const auto jpegOffset = t.blob(jpeg);
        const auto empty = t.ifd({TiffBuilder::shortValue(0x0100, 1)});
        const auto withJpeg = t.ifd({jpegAt(jpegOffset), jpegLength(500)});
        QByteArray offsets;
        // The other nineteen slots name one and the same IFD. With index 16 the JPEG must stay
        // unfound, so repeated offsets use up the limit too.
        for (int i = 0; i < 20; ++i) offsets += test::le32(i == index ? withJpeg : empty + 0);
        t.setFirstIfd(t.ifd({{0x014A, 4, 20, t.blob(offsets)}}));
        EXPECT_EQ(previewOf(t.bytes()).has_value(), index < 16);
    }
    for (const int level : {7, 8}) {
        SCOPED_TRACE(level);
        // A chain IFD0 -> IFD1 -> ...; the JPEG sits in IFD number `level`.
        TiffBuilder t;
        const auto jpegOffset = t.blob(fakeJpeg(500));
        // The chain is built from its end, because each IFD needs the offset of the next. After
        // seven rounds the JPEG's IFD is number 7, the eighth level, and is found; one more round
        // puts it out of reach.
        std::uint32_t next = t.ifd({jpegAt(jpegOffset), jpegLength(500)});
        for (int i = 0; i < level; ++i) next = t.ifd({TiffBuilder::shortValue(0x0100, 1)}, next);
        t.setFirstIfd(next);
        EXPECT_EQ(previewOf(t.bytes()).has_value(), level < 8);
    }
}

TEST(RawPreview, EndsLoopsAndKeepsWhatATruncatedIfdFoundBeforeIt) {
    TiffBuilder t;
    const QByteArray jpeg = fakeJpeg(700);
    const auto at = t.blob(jpeg);
    // Offset 8 is where the JPEG itself starts, so the Exif pointer leads to JPEG bytes read as an
    // IFD. FF D8 gives a count of 55551 entries, far more than the file holds, and the preview
    // found in IFD0 must survive that.
    const auto ifd0 = t.ifd({jpegAt(at), jpegLength(700), TiffBuilder::longValue(0x8769, 8)});
    t.setNext(ifd0, ifd0);  // the chain points back at itself
    const auto p = previewOf(t.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, jpeg);

    // Tag 46 is taken at once; a later entry running past the end drops the
    // rest of the IFD (here its JPEGInterchangeFormat pair) and its chain.
    TiffBuilder rw2(false, 0x55);
    const QByteArray big = fakeJpeg(2000, false, 'B'), small = fakeJpeg(900, false, 'S');
    const auto bigAt = rw2.blob(big), smallAt = rw2.blob(small);
    // For tag 46 the entry itself describes the JPEG: its count is the length, 900, and its value
    // the offset. The larger JPEG of 2000 bytes needs its pair of entries, which is dropped with
    // the rest of the IFD.
    const auto ifd = rw2.ifd({{0x002E, 7, 900, smallAt}, jpegAt(bigAt), jpegLength(2000)});
    QByteArray cut = rw2.bytes();
    cut[ifd] = 5;  // five entries declared, three present, the file ends inside the fifth
    cut.truncate(ifd + 2 + 12 * 4 + 6);
    const auto q = previewOf(cut);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->bytes, small);
}

TEST(RawPreview, OverlappingIfdsAreWalkedWithinABudget) {
    // Big-endian IFD0 of 65,535 SubIFDs entries. An IFD that starts two bytes
    // before any of those entries reads the low half of the previous entry's
    // value as its count, and every value is an offset ending in 0xFFF0: so
    // each of the 256 sub-IFDs the arrays name is another IFD of some 65,000
    // SubIFDs entries. Visiting each IFD once still means 16 million entries
    // and 260 million offsets; the walk gives up long before.
    const int n = 65535, arrays = 16;
    // The first entry lies at 10, after the 8-byte header and the 2-byte count. The entries end at
    // 10 + 12 * 65535 = 786430, below the first array at 851952, so the two do not overlap.
    const std::uint32_t entries = 10, firstArray = 0xCFFF0;
    QByteArray file = QByteArray("MM\0*", 4) + test::be32(8) + test::be16(n);
    for (int j = 0; j < n; ++j)
        file += test::be16(0x014A) + test::be16(4) + test::be32(16) + test::be32(firstArray + 0x10000 * (j % arrays));
    for (int m = 0; m < arrays; ++m) {
        // Fills the gap with zeros so that each array begins exactly at the offset the entries
        // name.
        file.append(QByteArray(int(firstArray + 0x10000 * m) - int(file.size()), '\0'));
        // For m = 0 and k = 0 this gives 10 + 12 - 2 = 20, the low half of the first entry's
        // value. Those bytes are FF F0, so the sub-IFD there claims 65520 entries.
        for (int k = 0; k < 16; ++k) file += test::be32(entries + 12 * (16 * m + k + 1) - 2);
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(previewOf(file), std::nullopt);
    EXPECT_LT(timer.elapsed(), 20000) << "a hang guard, not a speed target";
}

TEST(RawPreview, RafGivesTheJpegItsHeaderPointsAt) {
    const QByteArray jpeg = fakeJpeg(800);
    const QByteArray raf = test::rafWith(jpeg);
    const auto p = previewOf(raf);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, jpeg);
    EXPECT_EQ(p->orientation, 1);

    QByteArray notJpeg = raf;
    // Byte 100 is the JPEG's first byte, so this breaks its start marker while offset and length
    // stay right.
    notJpeg[100] = 0;
    QByteArray pastEnd = raf;
    pastEnd.replace(88, 4, test::be32(0xFFFFFFF0));
    // Each case must end without a preview. Cutting at 91 bytes takes the last byte of the length
    // field at 88.
    const struct {
        const char* trap;
        QByteArray file;
    } bad[] = {
        {"91 bytes", raf.left(91)},
        {"offset not at FF D8", notJpeg},
        {"length past the end", pastEnd},
        {"15 bytes", QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0\0", 15)},
        {"neither II nor MM", QByteArray("XX*\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16)},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(previewOf(c.file), std::nullopt);
    }
    MemoryRead inner(QByteArray(15, 'I'));
    CountingRead counting(inner);
    EXPECT_EQ(extractRawPreviewFrom(counting), std::nullopt);
    // The length alone must rule the file out.
    EXPECT_EQ(counting.reads(), 0) << "a 15-byte file is not read at all";
}

TEST(RawPreview, ReadsLittleOutsideTheChosenJpegOfALargeFile) {
    // DNG-like, 25 MB: a thumbnail in IFD0, the preview and the lossless raw
    // data in sub-IFDs, EXIF in between.
    TiffBuilder t;
    const QByteArray thumb = fakeJpeg(20000, false, 't');
    const QByteArray preview = fakeJpeg(2 * 1024 * 1024, false, 'p');
    // The raw data is by far the largest JPEG in the file, so it must be recognised as lossless
    // and passed over without its 23 MB being read.
    const QByteArray raw = fakeJpeg(23 * 1024 * 1024, true, 'r');
    const auto thumbAt = t.blob(thumb), rawAt = t.blob(raw), previewAt = t.blob(preview);
    const auto rawIfd = t.ifd(strip(7, rawAt, std::uint32_t(raw.size())));
    const auto previewIfd = t.ifd(strip(7, previewAt, std::uint32_t(preview.size())));
    const auto exif = t.ifd({t.ascii(0x9003, "2020:01:01 00:00:00")});
    const auto subs = t.blob(test::le32(rawIfd) + test::le32(previewIfd));
    t.setFirstIfd(t.ifd({{0x014A, 4, 2, subs},
                         TiffBuilder::longValue(0x8769, exif),
                         jpegAt(thumbAt),
                         jpegLength(std::uint32_t(thumb.size())),
                         TiffBuilder::shortValue(0x0112, 8)}));
    MemoryRead inner(t.bytes());
    CountingRead counting(inner);
    const auto p = extractRawPreviewFrom(counting);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes.size(), preview.size());
    EXPECT_EQ(p->quarterTurns(), 3);
    // The 64 KB allow for the header, the IFDs and a look at the other candidates, but not for
    // reading the raw data.
    EXPECT_LE(counting.bytesOutside(previewAt, previewAt + preview.size()), 64 * 1024);
}

TEST(RawPreview, ByPathAndByDescriptor) {
    TiffBuilder t;
    const QByteArray jpeg = fakeJpeg(600);
    const auto at = t.blob(jpeg);
    t.setFirstIfd(t.ifd({jpegAt(at), jpegLength(600)}));
    QTemporaryDir dir;
    const QString path = test::writeTemp(dir.path(), "a.dng", t.bytes());
    // The path version gives an optional, which is checked before it is dereferenced on the next
    // line.
    ASSERT_TRUE(extractRawPreview(path));
    EXPECT_EQ(extractRawPreview(path)->bytes, jpeg);

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(extractRawPreviewFd(fd)->bytes, jpeg);
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "the descriptor stays open";
    ::close(fd);

    ReadError error;
    // A missing file reports its path; the bad descriptor below has none to report and gives the
    // failed call instead.
    EXPECT_EQ(extractRawPreview(dir.filePath("missing.nef"), &error), std::nullopt);
    EXPECT_EQ(error.path, dir.filePath("missing.nef"));
    EXPECT_EQ(extractRawPreviewFd(-1, &error), std::nullopt);
    EXPECT_EQ(error.message, QString("lseek failed"));
}

// A stand-in JPEG of `size` bytes whose frame header declares w x h, behind
// an APP1 block as camera previews carry one.
QByteArray sizedJpeg(int w, int h, int size, char fill, std::uint8_t frame = 0xC0) {
    // The frame header starts at 306, after the start marker and the 304-byte APP1 segment. All
    // fixed parts take 327 bytes, so a smaller size still gives 327.
    QByteArray j("\xFF\xD8", 2);
    j += test::jpegSegment(0xE1, QByteArray(300, 'e'));
    // The height comes before the width in a frame header, the reverse of the parameters.
    j += test::jpegSegment(frame, QByteArray(1, '\x08') + test::be16(std::uint16_t(h)) + test::be16(std::uint16_t(w)) +
                                      QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10));
    j += QByteArray(std::max(0, size - int(j.size()) - 2), fill);
    j += QByteArray("\xFF\xD9", 2);
    return j;
}

TEST(RawPreview, SmallestPreviewAtLeastASize) {
    // A thumbnail in IFD1, a medium preview in a sub-IFD, the large one in
    // IFD0, as many cameras lay them out.
    TiffBuilder t;
    const QByteArray thumb = sizedJpeg(160, 120, 2000, 't'), medium = sizedJpeg(1080, 1620, 8000, 'm'),
                     large = sizedJpeg(6000, 4000, 20000, 'L');
    const auto thumbAt = t.blob(thumb), mediumAt = t.blob(medium), largeAt = t.blob(large);
    const auto ifd1 = t.ifd({jpegAt(thumbAt), jpegLength(2000)});
    const auto sub = t.ifd({jpegAt(mediumAt), jpegLength(8000)});
    // The largest preview is in IFD0 and the smallest in IFD1, so taking the first that is found
    // would fail for the small sizes.
    t.setFirstIfd(t.ifd({TiffBuilder::shortValue(0x0112, 8), TiffBuilder::longValue(0x014A, sub), jpegAt(largeAt),
                         jpegLength(20000)},
                        ifd1));
    struct Case {
        int minSide;
        const QByteArray* expected;
        bool largest;
    };
    // The longer side is what counts: 1620 still gives the 1080 by 1620 preview, and 1621 moves on
    // to the large one. A request that nothing meets, 9000, gets the largest instead of nothing.
    const Case cases[] = {
        {1, &thumb, false},     {160, &thumb, false},    {161, &medium, false},
        {1620, &medium, false}, {1621, &large, true},    {9000, &large, true},  // none that large: the largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minSide);
        MemoryRead reader(t.bytes());
        const auto p = extractRawPreviewAtLeastFrom(reader, c.minSide);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->preview.bytes, *c.expected);
        EXPECT_EQ(p->largest, c.largest);
        EXPECT_EQ(p->preview.orientation, 8) << "every preview shows with IFD0's orientation";
        ASSERT_TRUE(p->largestSize);
        // The largest preview's size is reported in each case, even when a smaller one is
        // returned.
        EXPECT_EQ(QSize(p->largestSize->width, p->largestSize->height), QSize(6000, 4000));
    }
}

TEST(RawPreview, JpegFrameSizeFollowsSegmentsToTheFrameHeader) {
    struct Case {
        const char* name;
        QByteArray jpeg;
        std::optional<QSize> size;
    };
    QByteArray fill = sizedJpeg(40, 30, 600, 'f');
    fill.insert(2, "\xFF\xFF");  // fill bytes before a marker
    // The Huffman table's marker C4 lies among the frame markers but must be skipped by its
    // length; the frame after it is filled with 3s, hence 0x0303. The cut at 310 bytes falls right
    // after the frame segment's length field, so height and width are gone. A segment length of 0
    // cannot even cover its own two bytes and must end the search.
    const Case cases[] = {
        {"baseline behind APP1", sizedJpeg(6000, 4000, 1000, 'b'), QSize(6000, 4000)},
        {"progressive", sizedJpeg(33, 77, 1000, 'p', 0xC2), QSize(33, 77)},
        {"fill bytes", fill, QSize(40, 30)},
        {"huffman table is no frame", test::fakeJpeg(500), QSize(0x0303, 0x0303)},
        {"scan before any frame", QByteArray("\xFF\xD8\xFF\xDA\x00\x08", 6) + QByteArray(40, 's'), std::nullopt},
        {"cut inside the frame header", sizedJpeg(10, 10, 400, 'c').left(310), std::nullopt},
        {"not a JPEG", QByteArray(100, 'x'), std::nullopt},
        {"zero length segment", QByteArray("\xFF\xD8\xFF\xE1\x00\x00", 6) + QByteArray(40, 'z'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<JpegFrameSize> s = jpegFrameSize(c.jpeg);
        // After this assertion both sides hold a value or neither does, so testing s is enough
        // before reading c.size.
        ASSERT_EQ(s.has_value(), c.size.has_value());
        if (s) {
            EXPECT_EQ(QSize(s->width, s->height), *c.size);
        }
    }
}

TEST(RawPreview, QuarterTurnsIgnoreMirroring) {
    // The index is the orientation. Mirrored values share the turn of their neighbour: 3 and 4
    // give 2, 5 and 6 give 1, 7 and 8 give 3. Values outside 1 to 8 give 0.
    const int expected[] = {0, 0, 0, 2, 2, 1, 1, 3, 3, 0, 0};
    for (int o = 0; o <= 10; ++o) EXPECT_EQ(quarterTurnsForOrientation(o), expected[o]) << o;
    EXPECT_EQ(quarterTurnsForOrientation(-1), 0);
}

}  // namespace
}  // namespace tovalin
