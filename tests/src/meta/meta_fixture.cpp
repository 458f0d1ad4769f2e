/*
 * Builds the bytes of small TIFF, JPEG, PNG, WebP, ISO-box and RAF files in memory. The integer
 * encoders at the top feed the rest: TiffBuilder appends to one growing buffer and hands out
 * offsets into it, and the container functions wrap a payload in headers whose lengths they
 * compute from it. Data must therefore be added before the entry that points at it, or the pointer
 * patched afterwards. The TIFF from exifTiff can be passed on to the JPEG, PNG, WebP and HEIF
 * builders.
 */
#include "meta_fixture.h"

#include "support/test_support.h"

#include <QDir>

namespace tovalin::test {

namespace {

// QByteArray{a, b} would be the (size, fill) constructor.
QByteArray two(char a, char b) {
    // The explicit length of 2 keeps zero bytes, at which a C string would end.
    const char bytes[2] = {a, b};
    return QByteArray(bytes, 2);
}

}  // namespace

QByteArray be16(std::uint16_t v) { return two(char(v >> 8), char(v)); }
QByteArray be32(std::uint32_t v) { return be16(std::uint16_t(v >> 16)) + be16(std::uint16_t(v)); }
QByteArray be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }
// The low byte comes first, and le32 puts the low half first: 0x12345678 becomes 78 56 34 12.
QByteArray le16(std::uint16_t v) { return two(char(v), char(v >> 8)); }
QByteArray le32(std::uint32_t v) { return le16(std::uint16_t(v)) + le16(std::uint16_t(v >> 16)); }

// Writes the 8-byte header, with 0 in the first-IFD slot at offset 4 until setFirstIfd fills it.
// _big must be set before the body runs, because u16 and u32 read it.
TiffBuilder::TiffBuilder(bool bigEndian, std::uint16_t magic) : _big(bigEndian) {
    _bytes = QByteArray(bigEndian ? "MM" : "II") + u16(magic) + u32(0);
}

// Pads the buffer to an even size before taking the offset. After the 8-byte header a 5-byte blob
// ends at 13, so the next one starts at 14.
std::uint32_t TiffBuilder::blob(const QByteArray& bytes) {
    if (_bytes.size() % 2) _bytes.append('\0');
    const auto at = size();
    _bytes += bytes;
    return at;
}

// The count includes the NUL: "abc" counts 4 and stays inline, "abcd" counts 5 and goes into a
// blob at once, ahead of the IFD that will hold the entry.
TiffBuilder::Entry TiffBuilder::ascii(std::uint16_t tag, const QByteArray& text) {
    QByteArray z = text;
    z.append('\0');
    const auto count = static_cast<std::uint32_t>(z.size());
    if (count <= 4) {
        z.append(QByteArray(4 - count, '\0'));
        // Packs the four bytes so that writing the number in the builder's order gives them back
        // unchanged. "ab" is 0x61620000 for MM and 0x00006261 for II, and both are written as 61
        // 62 00 00.
        const auto* p = reinterpret_cast<const unsigned char*>(z.constData());
        // Stored as it lies in the file, whatever the byte order.
        const std::uint32_t v = _big ? (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                     : (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
        return {tag, 2, count, v};
    }
    return {tag, 2, count, blob(z)};
}

// Lays out a 2-byte count, 12 bytes per entry and a 4-byte next offset, so three entries take 42
// bytes. Entries keep the caller's order; nothing sorts them by tag.
std::uint32_t TiffBuilder::ifd(const std::vector<Entry>& entries, std::uint32_t next) {
    QByteArray d = u16(static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        d += u16(e.tag) + u16(e.type) + u32(e.count);
        // A single SHORT fills the first two of the four value bytes. Written as a 32-bit number
        // in MM order, 6 would be 00 00 00 06 and a reader of the first two bytes would see 0.
        d += e.type == 3 && e.count == 1 ? u16(static_cast<std::uint16_t>(e.value)) + u16(0) : u32(e.value);
    }
    d += u32(next);
    const auto at = blob(d);
    if (!_firstSet) setFirstIfd(at);
    return at;
}

void TiffBuilder::put32(std::uint32_t at, std::uint32_t v) { _bytes.replace(at, 4, u32(v)); }

// Reads the entry count back from the buffer to find the next-offset slot. For an IFD at 8 with
// three entries that is 8 + 2 + 36 = 46.
void TiffBuilder::setNext(std::uint32_t ifdOffset, std::uint32_t next) {
    const auto* p = reinterpret_cast<const unsigned char*>(_bytes.constData()) + ifdOffset;
    const std::uint32_t n = _big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    put32(ifdOffset + 2 + 12 * n, next);
}

// The flag keeps later ifd() calls from replacing this choice, while a further call here still
// does.
void TiffBuilder::setFirstIfd(std::uint32_t offset) {
    _firstSet = true;
    put32(4, offset);
}

QByteArray exifTiff(const QByteArray& original, const QByteArray& digitized, const QByteArray& dateTime,
                    bool bigEndian) {
    TiffBuilder t(bigEndian);
    std::vector<TiffBuilder::Entry> exif;
    if (!original.isEmpty()) exif.push_back(t.ascii(0x9003, original));
    if (!digitized.isEmpty()) exif.push_back(t.ascii(0x9004, digitized));
    std::vector<TiffBuilder::Entry> ifd0{TiffBuilder::shortValue(0x0112, 1)};
    if (!dateTime.isEmpty()) ifd0.push_back(t.ascii(0x0132, dateTime));
    // The Exif offset is not known yet, so 0 holds its place. This entry must stay last, since the
    // patch below finds it by position: with three entries its value lies at first + 2 + 24 + 8.
    ifd0.push_back(TiffBuilder::longValue(0x8769, 0));
    const auto first = t.ifd(ifd0);
    const auto exifAt = t.ifd(exif);
    // Patch the Exif pointer: the last entry of IFD0.
    t.put32(first + 2 + 12 * std::uint32_t(ifd0.size() - 1) + 8, exifAt);
    return t.bytes();
}

// The length field counts itself but not the marker, so a 20-byte payload is stored as 22.
// Payloads above 65533 bytes would wrap the 16-bit length.
QByteArray jpegSegment(std::uint8_t marker, const QByteArray& payload) {
    return two('\xFF', char(marker)) + be16(std::uint16_t(payload.size() + 2)) + payload;
}

QByteArray jpegWithExif(const QByteArray& tiff, const QByteArray& segmentsBefore) {
    QByteArray j("\xFF\xD8", 2);
    j += segmentsBefore;
    if (!tiff.isEmpty()) j += jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
    j += jpegSegment(0xDB, QByteArray(65, '\1'));
    j += jpegSegment(0xDA, QByteArray(10, '\0'));
    j += QByteArray(200, '\x55');
    j += QByteArray("\xFF\xD9", 2);
    return j;
}

namespace {

QByteArray pngChunk(const char* type, const QByteArray& data) {
    // The CRC is not checked by the reader; a fixed value keeps this short.
    return be32(std::uint32_t(data.size())) + QByteArray(type, 4) + data + be32(0);
}

}  // namespace

// The eXIf chunk is written once, before or after 5000 bytes of IDAT filler, so a reader has to
// get past the image data to find the late one.
QByteArray pngWithExif(const QByteArray& tiff, bool afterIdat) {
    QByteArray p("\x89PNG\r\n\x1a\n", 8);
    p += pngChunk("IHDR", be32(1) + be32(1) + QByteArray("\x08\x02\0\0\0", 5));
    if (!afterIdat) p += pngChunk("eXIf", tiff);
    p += pngChunk("IDAT", QByteArray(5000, '\x42'));
    if (afterIdat) p += pngChunk("eXIf", tiff);
    p += pngChunk("IEND", {});
    return p;
}

QByteArray webpWithExif(const QByteArray& exifPayload) {
    auto chunk = [](const char* type, QByteArray data) {
        QByteArray c = QByteArray(type, 4) + le32(std::uint32_t(data.size())) + data;
        // Odd chunks get a pad byte that their size field leaves out: the 301-byte VP8 chunk takes
        // up 302 bytes after its header.
        if (data.size() % 2) c.append('\0');
        return c;
    };
    QByteArray body = QByteArray("WEBP") + chunk("VP8X", QByteArray(10, '\0')) + chunk("VP8 ", QByteArray(301, 'v')) +
                      chunk("EXIF", exifPayload);
    return QByteArray("RIFF") + le32(std::uint32_t(body.size())) + body;
}

// The fixed parts take 41 bytes, so a size of 300 gets 259 bytes of filler and a size below 41
// still gives 41.
QByteArray fakeJpeg(int size, bool lossless, char fill) {
    QByteArray j("\xFF\xD8", 2);
    j += jpegSegment(0xC4, QByteArray(20, '\2'));
    j += jpegSegment(lossless ? 0xC3 : 0xC0, QByteArray(9, '\3'));
    j += QByteArray(std::max(0, size - int(j.size()) - 2), fill);
    j += QByteArray("\xFF\xD9", 2);
    return j;
}

QByteArray box(const char* type, const QByteArray& payload) {
    return be32(std::uint32_t(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char* type, std::uint8_t version, const QByteArray& payload) {
    return box(type, QByteArray(1, char(version)) + QByteArray(3, '\0') + payload);
}

QByteArray box64(const char* type, const QByteArray& payload) {
    return be32(1) + QByteArray(type, 4) + be64(std::uint64_t(payload.size()) + 16) + payload;
}

// Version 0 keeps only the low 32 bits of the time. The ftyp and free boxes take 24 and 40 bytes,
// and the creation time tests cut at exactly that sum to reach moov.
QByteArray mp4WithCreationTime(std::uint64_t creation, int version, bool moov64) {
    const QByteArray times =
        version == 1 ? be64(creation) + be64(creation) + be32(600) + be64(6000)
                     : be32(std::uint32_t(creation)) + be32(std::uint32_t(creation)) + be32(600) + be32(6000);
    const QByteArray mvhd = fullBox("mvhd", std::uint8_t(version), times + QByteArray(80, '\0'));
    const QByteArray trak = box("trak", box("tkhd", QByteArray(84, '\0')));
    const QByteArray moovBody = mvhd + trak;
    return box("ftyp", QByteArray("isom\0\0\2\0isommp41", 16)) + box("free", QByteArray(32, '\0')) +
           (moov64 ? box64("moov", moovBody) : box("moov", moovBody)) + box("mdat", QByteArray(1000, '\x7f'));
}

QByteArray heifWithExif(const QByteArray& tiff, const HeifOptions& o) {
    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    const QByteArray item = be32(std::uint32_t(o.prefix.size())) + o.prefix + tiff;
    const QByteArray mdat = box("mdat", item);
    // The mdat box comes before meta so that the item's place is known here: 24 bytes of ftyp plus
    // the 8-byte mdat header give 32.
    const auto itemOffset = std::uint32_t(ftyp.size() + 8);

    const QByteArray hvc1 = fullBox("infe", 2, be16(1) + be16(0) + QByteArray("hvc1") + QByteArray(1, '\0'));
    const QByteArray exifInfe =
        o.infeVersion >= 2
            ? fullBox("infe", std::uint8_t(o.infeVersion),
                      (o.infeVersion >= 3 ? be32(2) : be16(2)) + be16(0) + QByteArray("Exif") + QByteArray(1, '\0'))
            : fullBox("infe", 1, be16(2) + be16(0) + QByteArray("name\0ctype\0", 11));
    const QByteArray iinf = fullBox("iinf", 0, be16(2) + hvc1 + exifInfe);

    QByteArray iloc;
    const int v = o.ilocVersion;
    iloc += QByteArray(1, '\x44');                    // offset size 4, length size 4
    iloc += QByteArray(1, v == 0 ? '\x00' : '\x40');  // base offset size 0 (4 for v1/2), index 0
    iloc += v < 2 ? be16(2) : be32(2);                // two items
    auto item_ = [&](std::uint32_t id, std::uint32_t base, std::uint32_t off, std::uint32_t len) {
        QByteArray r = v < 2 ? be16(std::uint16_t(id)) : be32(id);
        if (v == 1 || v == 2) r += be16(0);  // construction method
        r += be16(0);                        // data reference index
        // Version 0 declares a base offset size of 0, so a base written here would shift the
        // fields after it.
        if (v != 0) r += be32(base);
        r += be16(1) + be32(off) + be32(len);
        return r;
    };
    iloc += item_(1, 0, 0, 0);
    // Version 0 stores the whole offset, 32. The others split it into a base of 16 and an extent
    // offset of 16, so a reader that ignores the base lands in the wrong place.
    iloc += v == 0 ? item_(2, 0, itemOffset, std::uint32_t(item.size()))
                   : item_(2, 16, itemOffset - 16, std::uint32_t(item.size()));
    const QByteArray ilocBox = fullBox("iloc", std::uint8_t(v), iloc);
    const QByteArray hdlr = fullBox("hdlr", 0, be32(0) + QByteArray("pict") + QByteArray(13, '\0'));
    const QByteArray meta = fullBox("meta", 0, o.ilocFirst ? hdlr + ilocBox + iinf : hdlr + iinf + ilocBox);
    return ftyp + mdat + meta;
}

// The big-endian fields at 84 and 88 hold the JPEG's offset and length. The header is padded to
// 100 bytes so that the JPEG really starts at the offset written.
QByteArray rafWith(const QByteArray& jpeg) {
    QByteArray h("FUJIFILMCCD-RAW 0201FF383501", 28);
    h += QByteArray(100 - h.size(), '\0');
    h.replace(84, 4, be32(100));
    h.replace(88, 4, be32(std::uint32_t(jpeg.size())));
    return h + jpeg;
}

QString writeTemp(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(name);
    writeFile(path, bytes);
    return path;
}

}  // namespace tovalin::test
