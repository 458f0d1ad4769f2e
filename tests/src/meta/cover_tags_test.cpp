/*
 * Checks which cover picture is found in ID3, FLAC and MP4 data. Small builders put tags, blocks
 * and boxes together from the inside out, and each Case pairs such a file with an outcome that
 * check() tests from memory. The three outcomes are kept strictly apart: a picture, a file read
 * without finding one, and a failed read. Two tests also count the bytes read, to show that an
 * oversized tag or cover is refused by its stated size. The last ones run files from the disk
 * through embeddedPicture().
 */
#include "src/meta/cover_tags.h"

#include "src/meta/counting_read.h"
#include "src/meta/memory_read.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// ---- fixture builders -------------------------------------------------------

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    // The shifts are 24, 16, 8 and 0, so the highest byte comes first: 0x01020304 becomes 01 02 03
    // 04.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
}

// Drops the highest byte, so the value must stay below 0x1000000.
QByteArray be24(quint32 v) { return be32(v).mid(1); }

QByteArray be64(quint64 v) { return be32(quint32(v >> 32)) + be32(quint32(v)); }

QByteArray syncsafe32(quint32 v) {
    QByteArray b(4, '\0');
    // Seven bits go into each byte and the top bit stays zero, so no byte of a size can look like
    // 0xFF. 200 is 1 * 128 + 72 and becomes 00 00 01 48; the largest value that fits is 0xFFFFFFF.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (21 - 7 * i)) & 0x7F);
    return b;
}

// What a tag writer does: a 0x00 after every 0xFF.
QByteArray sync(const QByteArray& in) {
    QByteArray out;
    for (const char c : in) {
        out.append(c);
        // A char may be signed, and 0xFF would then compare as -1 and never match, hence the cast.
        // FF D8 comes out as FF 00 D8.
        if (static_cast<quint8>(c) == 0xFF) out.append('\0');
    }
    return out;
}

// A JPEG start with the byte pairs unsynchronisation is about (FF 00, FF E0).
QByteArray jpeg(char fill = 'j', int extra = 12) {
    // QByteArrayLiteral keeps the zero bytes inside the text, where a plain C string would end at
    // the first. The fill byte tells two pictures apart when a case holds both.
    return QByteArrayLiteral("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\xFF\x00\xFF\xE1") + QByteArray(extra, fill);
}
QByteArray png() { return QByteArrayLiteral("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"); }
// A well-formed image of a kind that is not taken as a cover; the cases use it to show that it is
// passed over.
QByteArray gif() { return QByteArrayLiteral("GIF89a\x01\x00\x01\x00\x00\x00\x00;"); }

// The order is encoding, MIME type with its closing zero, picture type, description, image. The
// description brings its own terminator: one zero byte for encoding 0, two for the UTF-16 of
// encoding 1.
QByteArray apic(int type, const QByteArray& data, int encoding = 0, const QByteArray& description = QByteArrayLiteral("d\0")) {
    return QByteArray(1, char(encoding)) + QByteArrayLiteral("image/jpeg\0") + QByteArray(1, char(type)) +
           description + data;
}
// The v2.2 form has a format of exactly three letters with no zero after it, where the later
// versions have a MIME type.
QByteArray pic(int type, const QByteArray& data) {
    return QByteArrayLiteral("\0JPG") + QByteArray(1, char(type)) + QByteArrayLiteral("x\0") + data;
}

// Version 2 has a header of 6 bytes: three letters and a 3-byte size. Later versions have 10 bytes
// with two for flags, and differ only in the size: 200 is 00 00 00 C8 in v2.3 and 00 00 01 48 in
// v2.4. Below 128 both look the same.
QByteArray frame(int version, const QByteArray& id, const QByteArray& content, quint8 formatFlags = 0) {
    if (version == 2) return id + be24(quint32(content.size())) + content;
    const QByteArray size = version == 3 ? be32(quint32(content.size())) : syncsafe32(quint32(content.size()));
    return id + size + QByteArray(1, '\0') + QByteArray(1, char(formatFlags)) + content;
}

// A declared size of zero or more replaces the real one in the header, for tags that claim more
// than they hold.
QByteArray tag(int version, quint8 flags, const QByteArray& body, qint64 declared = -1) {
    const quint32 size = quint32(declared >= 0 ? declared : body.size());
    return QByteArrayLiteral("ID3") + QByteArray(1, char(version)) + QByteArray(1, '\0') + QByteArray(1, char(flags)) +
           syncsafe32(size) + body + QByteArray(16, '\xAA');  // audio after the tag
}

QByteArray flacBlock(int type, const QByteArray& payload, bool last = false) {
    // The top bit marks the last block and the other seven hold the type, so a closing PICTURE
    // block starts with 0x86.
    return QByteArray(1, char(type | (last ? 0x80 : 0))) + be24(quint32(payload.size())) + payload;
}
// The fields are the picture type, the MIME type and the description, each text with its length in
// front, 16 bytes about the image, and the length of the data. That makes 4 + 4 + 9 + 4 + 3 + 16 +
// 4 = 44 bytes before the image.
QByteArray flacPicture(const QByteArray& data, int type = 3) {
    return be32(quint32(type)) + be32(9) + "image/png" + be32(3) + "abc" + QByteArray(16, '\0') +
           be32(quint32(data.size())) + data;
}
QByteArray streamInfo() { return flacBlock(0, QByteArray(34, '\x11')); }

// The size in front counts its own four bytes and the four of the type, hence the 8.
QByteArray box(const char* type, const QByteArray& payload) {
    return be32(quint32(payload.size() + 8)) + type + payload;
}
// A size field of 1 says that the real size follows the type in eight bytes, which makes the
// header 16 bytes long.
QByteArray box64(const char* type, const QByteArray& payload) {
    return be32(1) + type + be64(quint64(payload.size() + 16)) + payload;
}
QByteArray ftyp() { return box("ftyp", QByteArrayLiteral("M4A \0\0\0\0M4A mp42")); }
// The first field is 13 whatever image is put in, so in the case with a GIF only the image bytes
// can give it away.
QByteArray dataBox(const QByteArray& image) { return box("data", be32(13) + be32(0) + image); }
// A cover lies at moov, udta, meta, ilst, covr. The mvhd, hdlr and name boxes come first at their
// levels and have to be stepped over by their size. Unlike the other containers, meta has four
// bytes of its own before its first child.
QByteArray coverPath(const QByteArray& covr) {
    return box("moov", box("mvhd", QByteArray(100, '\0')) +
                           box("udta", box("meta", be32(0) + box("hdlr", QByteArray(25, '\0')) +
                                                       box("ilst", box("\xA9nam", QByteArray(20, 'n')) +
                                                                       box("covr", covr)))));
}

// ---- outcomes ----------------------------------------------------------------

enum class Outcome { picture, none, failed };

// The expected bytes are looked at only when the outcome is a picture, so the other cases leave
// them out.
struct Case {
    const char* name;
    QByteArray file;
    Outcome outcome;
    QByteArray expected = {};
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    MemoryRead read(c.file);
    const EmbeddedPicture got = embeddedPictureFrom(read);
    switch (c.outcome) {
    case Outcome::picture:
        // The text after the check is built only when the check fails, so the error is read just
        // when there is one. A failed ASSERT leaves this function alone, and the cases that follow
        // still run.
        ASSERT_FALSE(got.failed()) << got.error->toStdString();
        ASSERT_TRUE(got.bytes.has_value());
        // Compared as hex, so that a mismatch prints readable text and not raw image bytes.
        EXPECT_EQ(got.bytes->toHex().toStdString(), c.expected.toHex().toStdString());
        break;
    case Outcome::none:
        EXPECT_FALSE(got.failed()) << got.error->toStdString();
        EXPECT_FALSE(got.bytes.has_value());
        break;
    case Outcome::failed:
        EXPECT_TRUE(got.failed());
        EXPECT_FALSE(got.bytes.has_value());
        break;
    }
}

TEST(CoverTags, Id3FramesAndHeaders) {
    const QByteArray front = jpeg('f');
    const QByteArray back = jpeg('b');
    // After the byte order mark come 41 00 for the letter and 00 00 for the end. A search for two
    // zeros at any offset would stop at the second byte of the letter and leave one zero in front
    // of the image; going in steps of two finds the real end.
    const QByteArray utf16Description = QByteArrayLiteral("\xFF\xFE" "A\0" "\0\0");
    // A v2.4 frame content with the data-length indicator and unsynchronisation.
    const QByteArray dli = syncsafe32(quint32(apic(3, front).size())) + sync(apic(3, front));
    // Padding after the last frame, and an APIC with data beyond 0x8000 bytes
    // whose frame size a writer stored as a plain number.
    const QByteArray big = jpeg('p', 0x8000);
    // The content is 15 + 15 + 32768 = 32798 bytes, stored as 00 00 80 1E. A syncsafe size never
    // has a byte of 0x80, and read as one this would come to 30 bytes.
    const QByteArray plainSized = QByteArrayLiteral("APIC") + be32(quint32(apic(3, big).size())) +
                                  QByteArray(2, '\0') + apic(3, big);
    // A front cover, type 3, wins over earlier pictures of other types, which serve only when no
    // usable front cover is found. The extended headers count differently: in v2.3 the size 6
    // leaves out its own four bytes, so 10 are skipped, while in v2.4 the same 6 includes them.
    // The frame flags 0x03 combine a data-length indicator, which holds the size before the extra
    // zeros went in, with unsynchronisation. Compressed or encrypted content gives no picture,
    // since its bytes are not the image itself.
    const std::vector<Case> cases = {
        {"v2.3 back cover then front cover gives the front",
         tag(3, 0, frame(3, "TIT2", QByteArrayLiteral("\0t")) + frame(3, "APIC", apic(4, back)) + frame(3, "APIC", apic(3, front))),
         Outcome::picture, front},
        {"v2.3 only a back cover gives the back cover", tag(3, 0, frame(3, "APIC", apic(4, back))), Outcome::picture,
         back},
        {"v2.2 PIC frame with a 3-byte image format", tag(2, 0, frame(2, "TT2", QByteArrayLiteral("\0t")) + frame(2, "PIC", pic(0, back))),
         Outcome::picture, back},
        {"v2.4 data-length indicator and frame unsynchronisation",
         tag(4, 0, frame(4, "APIC", dli, 0x03)), Outcome::picture, front},
        {"v2.3 whole-tag unsynchronisation", tag(3, 0x80, sync(frame(3, "APIC", apic(3, front)))), Outcome::picture,
         front},
        {"v2.3 extended header is stepped over",
         tag(3, 0x40, be32(6) + QByteArray(6, '\0') + frame(3, "APIC", apic(3, front))), Outcome::picture, front},
        {"v2.4 extended header size includes itself",
         tag(4, 0x40, syncsafe32(6) + QByteArrayLiteral("\x01\x00") + frame(4, "APIC", apic(3, front))),
         Outcome::picture, front},
        {"UTF-16 description is skipped two bytes at a time",
         tag(3, 0, frame(3, "APIC", apic(3, front, 1, utf16Description))), Outcome::picture, front},
        {"v2.4 frame size stored as a plain number", tag(4, 0, plainSized + frame(4, "TIT2", QByteArrayLiteral("\0t"))), Outcome::picture,
         big},
        {"zero fill ends the frames", tag(3, 0, QByteArray(20, '\0') + frame(3, "APIC", apic(3, front))), Outcome::none},
        {"APIC holding a GIF gives no picture", tag(3, 0, frame(3, "APIC", apic(3, gif()))), Outcome::none},
        {"a GIF front cover does not hide a JPEG of another type",
         tag(3, 0, frame(3, "APIC", apic(3, gif())) + frame(3, "APIC", apic(0, back))), Outcome::picture, back},
        {"frame running past the tag", tag(3, 0, frame(3, "APIC", apic(3, front)).chopped(3)), Outcome::none},
        {"v2.4 compressed frame is not taken as it stands", tag(4, 0, frame(4, "APIC", apic(3, front), 0x08)),
         Outcome::none},
        {"v2.3 encrypted frame is not taken as it stands", tag(3, 0, frame(3, "APIC", apic(3, front), 0x40)),
         Outcome::none},
        {"v2.4 data-length indicator on a frame shorter than it", tag(4, 0, frame(4, "APIC", "\x01\x02", 0x01)),
         Outcome::none},
        {"APIC without a description terminator", tag(3, 0, frame(3, "APIC", QByteArrayLiteral("\0image/jpeg\0\x03" "abc"))),
         Outcome::none},
        {"version 5 is not read", tag(5, 0, frame(4, "APIC", apic(3, front))), Outcome::none},
        {"tag claiming 256 MiB", tag(3, 0, frame(3, "APIC", apic(3, front)), 0xFFFFFFF), Outcome::none},
        {"tag longer than the file reads what is there",
         tag(3, 0, frame(3, "APIC", apic(3, front)), 100000).chopped(16), Outcome::picture, front},
        {"fewer than 12 bytes", QByteArrayLiteral("ID3\x03\0\0\0\0\0\x01\0"), Outcome::none},
        {"unknown container", QByteArrayLiteral("RIFF\0\0\0\0WAVEfmt ") + jpeg(), Outcome::none},
    };
    for (const Case& c : cases) check(c);
}

TEST(CoverTags, OversizedTagIsRefusedBeforeItsBodyIsRead) {
    // Every byte 0xFF: the size taken whole is over 500 MB.
    MemoryRead file(QByteArrayLiteral("ID3\x03\0\0\xFF\xFF\xFF\xFF") + QByteArray(64, '\0'));
    CountingRead counting(file);
    const EmbeddedPicture got = embeddedPictureFrom(counting);
    // A refused tag counts as a file without a cover, not as a failed read.
    EXPECT_FALSE(got.failed());
    EXPECT_FALSE(got.bytes.has_value());
    // Twelve bytes cover the container's mark and the ten-byte tag header, so the refusal must
    // rest on the stated size alone.
    EXPECT_LE(counting.bytesRead(), 12);
}

TEST(CoverTags, FlacPictureBlocks) {
    const QByteArray image = png();
    const QByteArray jpg = jpeg();
    // Here the first usable picture wins, with no preference for a front cover: the JPEG of type 8
    // beats the later PNG of type 3. A block whose fields cannot be read is a failure: left(30)
    // ends inside the 16 bytes that start at offset 24. When the fields are whole but the image
    // runs past its block, the answer is no picture, even if the file has bytes there, as with the
    // "xx" that follows.
    const std::vector<Case> cases = {
        {"PICTURE block with a PNG", "fLaC" + streamInfo() + flacBlock(6, flacPicture(image), true), Outcome::picture,
         image},
        {"first usable picture wins, whatever its type",
         "fLaC" + streamInfo() + flacBlock(6, flacPicture(gif())) + flacBlock(6, flacPicture(jpg, 8)) +
             flacBlock(6, flacPicture(image, 3), true),
         Outcome::picture, jpg},
        {"nothing after the last block is read",
         "fLaC" + flacBlock(0, QByteArray(34, '\x11'), true) + flacBlock(6, flacPicture(image)), Outcome::none},
        {"PICTURE block of length 0", "fLaC" + streamInfo() + flacBlock(6, QByteArray()), Outcome::failed},
        {"PICTURE block cut inside its length fields", "fLaC" + flacBlock(6, flacPicture(image).left(30)),
         Outcome::failed},
        {"MIME length pointing far outside the block",
         "fLaC" + flacBlock(6, be32(3) + be32(0xFFFFFFFF) + QByteArray(40, '\0')), Outcome::failed},
        {"picture data running past its block is no picture",
         "fLaC" + flacBlock(6, flacPicture(image).chopped(2), true) + "xx", Outcome::none},
        {"block header cut by the end of the file", "fLaC" + streamInfo() + QByteArrayLiteral("\x06\0"), Outcome::none},
        {"PICTURE block cut by the end of the file after its fields",
         "fLaC" + flacBlock(6, flacPicture(image)).chopped(3), Outcome::none},
    };
    for (const Case& c : cases) check(c);
}

TEST(CoverTags, Mp4CoverAtom) {
    const QByteArray jpg = jpeg();
    const QByteArray name = box("name", "cover name");
    // Claims 1000 bytes of image where 27 follow. The boxes around it are sized by their real
    // content, so the search gets as far as this box, and the read then runs off the end of the
    // file.
    const QByteArray tooLong = be32(8 + 8 + 1000) + "data" + be32(13) + be32(0) + jpg;
    // A size of 0 means up to the end of the file; mid(4) cuts off the real size of moov to put
    // the zero in its place. A size of 4 is smaller than the header, so there is no next box to go
    // to and the search ends. The size of 2^64 - 1 would wrap round when added to an offset, and
    // must end the search instead of leading back into the file.
    const std::vector<Case> cases = {
        {"covr data box", ftyp() + box("mdat", "xxxx") + coverPath(dataBox(jpg)), Outcome::picture, jpg},
        {"another box before the data box", ftyp() + coverPath(name + dataBox(jpg)), Outcome::picture, jpg},
        {"64-bit box sizes on the way",
         ftyp() + box64("moov", box64("udta", box("meta", be32(0) + box("ilst", box("covr", dataBox(jpg)))))),
         Outcome::picture, jpg},
        {"size 0 runs to the end of the file", ftyp() + be32(0) + coverPath(dataBox(jpg)).mid(4), Outcome::picture,
         jpg},
        {"data box of 8 bytes", ftyp() + coverPath(box("data", be32(13) + be32(0))), Outcome::none},
        {"data box holding a GIF", ftyp() + coverPath(dataBox(gif())), Outcome::none},
        {"no udta", ftyp() + box("moov", box("meta", be32(0) + box("ilst", box("covr", dataBox(jpg))))),
         Outcome::none},
        {"box smaller than its header", ftyp() + be32(4) + "moov" + coverPath(dataBox(jpg)), Outcome::none},
        {"64-bit size beyond any file", ftyp() + be32(1) + "free" + be64(~0ULL) + coverPath(dataBox(jpg)),
         Outcome::none},
        {"cover running past the end of the file", ftyp() + coverPath(tooLong), Outcome::failed},
    };
    for (const Case& c : cases) check(c);
}

TEST(CoverTags, Mp4CoverOverTheLimitIsNotRead) {
    // The stated size is one byte over the limit, while only a small JPEG follows, so nothing but
    // the size can give the cover away.
    const QByteArray huge = be32(quint32(8 + 8 + kMaxCoverTagBytes + 1)) + "data" + be32(13) + be32(0) + jpeg();
    MemoryRead file(ftyp() + coverPath(huge));
    CountingRead counting(file);
    const EmbeddedPicture got = embeddedPictureFrom(counting);
    // Unlike the overlong box in Mp4CoverAtom, this is no failure: the limit is checked before the
    // read that would run off the end.
    EXPECT_FALSE(got.failed());
    EXPECT_FALSE(got.bytes.has_value());
    EXPECT_LT(counting.bytesRead(), 400);
}

TEST(CoverTags, MissingFileIsAFailedRead) {
    // A file that cannot be opened must not look like one without a cover.
    const EmbeddedPicture got = embeddedPicture(QStringLiteral("/nonexistent/tovalin/none.mp3"));
    EXPECT_TRUE(got.failed());
}

// The shared samples, checked against what exiftool extracts (the front
// cover, or the first picture when there is none).
TEST(CoverTags, RealTags) {
    TVL_SKIP_WITHOUT_SAMPLES();
    // Size and checksum matter only for samples that hold a picture; the others leave them at
    // their defaults.
    struct Sample {
        const char* file;
        Outcome outcome;
        qsizetype size = 0;
        const char* md5Prefix = "";
    };
    // The entries with the same checksum hold the same image: 80ad1e725824 is found in an MP3, a
    // FLAC and an M4A file, so all three ways of reading must give identical bytes.
    const Sample samples[] = {
        {"beets__image-jpeg.mp3", Outcome::picture, 628, "a38d1978d847"},
        {"beets__image.mp3", Outcome::picture, 155, "80ad1e725824"},  // PNG front cover before a JPEG artist picture
        {"beets__image_unknown_type.mp3", Outcome::picture, 155, "80ad1e725824"},
        {"beets__image.flac", Outcome::picture, 155, "80ad1e725824"},
        {"beets__image.m4a", Outcome::picture, 155, "80ad1e725824"},
        {"file-type__fixture-id3v2.flac", Outcome::picture, 104948, "ff5bf96285d6"},  // ID3 in front of FLAC
        {"mutagen__covr-with-name.m4a", Outcome::picture, 79, "9b0dc838a86f"},
        {"taglib__covr-junk.m4a", Outcome::picture, 79, "9b0dc838a86f"},
        {"mutagen__nero-chapters.m4b", Outcome::picture, 57311, "ae0be1fa56af"},
        {"mutagen__silence-44-s.flac", Outcome::picture, 150, "8c38d5f2c0ec"},
        {"taglib__005411.id3", Outcome::picture, 36061, "57e750d49994"},  // plain v2.4 frame sizes
        {"taglib__itunes10.mp3", Outcome::picture, 2315, "1798c77916c3"},  // v2.2 PIC with a PNG
        {"exiftool__MP3.mp3", Outcome::none},                           // PIC holding text, not an image
        {"exiftool__QuickTime.m4a", Outcome::none},
        {"taglib__compressed_id3_frame.mp3", Outcome::none},  // a zlib-compressed BMP
        {"taglib__ilst-is-last.m4a", Outcome::none},          // empty cover data
        {"mutagen__id3v23_unsynch.id3", Outcome::none},
        {"mutagen__id3v24_extended_header.id3", Outcome::none},
        {"taglib__extended-header.mp3", Outcome::none},
        {"taglib__unsynch24.id3", Outcome::none},
        {"mutagen__id3v22-test.mp3", Outcome::none},
        {"taglib__64bit.mp4", Outcome::none},
        {"taglib__zero-sized-padding.flac", Outcome::none},
        {"mutagen__no-tags.flac", Outcome::none},
        {"mutagen__no-tags.m4a", Outcome::none},
        {"mutagen__no-tags.mp3", Outcome::none},
        {"mutagen__106-short-picture-block-size.flac", Outcome::failed},  // PICTURE block of length 0
    };
    const QDir dir(*test::samplesDir() + QStringLiteral("/audio"));
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        const QString path = dir.filePath(QString::fromLatin1(s.file));
        // A sample that is not in the folder is passed over, so a partial set still tests what it
        // has.
        if (!QFile::exists(path)) continue;
        const EmbeddedPicture got = embeddedPicture(path);
        EXPECT_EQ(got.failed(), s.outcome == Outcome::failed);
        // An ASSERT, because the lines below read the bytes; when it fails, the remaining samples
        // are not run.
        ASSERT_EQ(got.bytes.has_value(), s.outcome == Outcome::picture);
        if (!got.bytes) continue;
        EXPECT_EQ(got.bytes->size(), s.size);
        EXPECT_EQ(QCryptographicHash::hash(*got.bytes, QCryptographicHash::Md5).toHex().left(12).toStdString(),
                  s.md5Prefix);
    }
}

// The fuzzer's seeds and every input it once tripped over, replayed on each
// run: each must give an answer, and a picture only when it is one.
TEST(CoverTags, FuzzSeedsAndRegressions) {
    const QString root = QStringLiteral(TVL_SOURCE_DIR);
    int replayed = 0;
    for (const auto& [dir, pattern] : {std::pair{QStringLiteral("/fuzz/corpus/cover_tags_fuzz"), QStringLiteral("*")},
                                       std::pair{QStringLiteral("/tests/data/regressions"), QStringLiteral("cover-tags-*")}}) {
        QDirIterator it(root + dir, {pattern}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            // No outcome is laid down for these inputs: no picture and a failed read are both
            // fine, as long as the call returns.
            const EmbeddedPicture got = embeddedPicture(path);
            if (got.bytes) {
                // Bytes handed out must be an image that is accepted as a cover, and must not come
                // together with an error.
                EXPECT_TRUE(isCoverImage(*got.bytes));
                EXPECT_FALSE(got.failed());
            }
            ++replayed;
        }
    }
    // A wrong or empty folder gives no files, and the loops would then pass without having tested
    // anything.
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tovalin
