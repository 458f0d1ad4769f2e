#pragma once

// Byte-level builders for the metadata readers' fixtures: the smallest TIFF,
// JPEG, PNG, WebP, ISO-box and RAF structures that set each trap.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace tovalin::test {

QByteArray be16(std::uint16_t v);
QByteArray be32(std::uint32_t v);
QByteArray be64(std::uint64_t v);
QByteArray le16(std::uint16_t v);
QByteArray le32(std::uint32_t v);

// A TIFF structure laid out in the order of the calls: header first, then
// blobs and IFDs wherever they are added. Offsets are from the "II"/"MM".
class TiffBuilder {
public:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;  // inline value (a SHORT in the first two bytes) or offset
    };

    explicit TiffBuilder(bool bigEndian = false, std::uint16_t magic = 42);

    std::uint32_t blob(const QByteArray& bytes);             // gives its offset
    Entry ascii(std::uint16_t tag, const QByteArray& text);  // NUL added; inline when it fits
    static Entry shortValue(std::uint16_t tag, std::uint16_t v) { return {tag, 3, 1, v}; }
    static Entry longValue(std::uint16_t tag, std::uint32_t v) { return {tag, 4, 1, v}; }
    // An IFD of these entries; gives its offset. The first one added becomes
    // IFD0 unless setFirstIfd says otherwise.
    std::uint32_t ifd(const std::vector<Entry>& entries, std::uint32_t next = 0);
    void setNext(std::uint32_t ifdOffset, std::uint32_t next);
    void setFirstIfd(std::uint32_t offset);
    void put32(std::uint32_t at, std::uint32_t v);
    std::uint32_t size() const { return static_cast<std::uint32_t>(_bytes.size()); }
    const QByteArray& bytes() const { return _bytes; }

private:
    QByteArray u16(std::uint16_t v) const { return _big ? be16(v) : le16(v); }
    QByteArray u32(std::uint32_t v) const { return _big ? be32(v) : le32(v); }
    bool _big;
    bool _firstSet = false;
    QByteArray _bytes;
};

// IFD0 with DateTime and an Exif IFD with DateTimeOriginal/Digitized; an
// empty text leaves the tag out.
QByteArray exifTiff(const QByteArray& original, const QByteArray& digitized, const QByteArray& dateTime,
                    bool bigEndian = false);

// SOI, optional extra segments, APP1 "Exif\0\0" + tiff, a fake scan, EOI.
QByteArray jpegWithExif(const QByteArray& tiff, const QByteArray& segmentsBefore = {});
QByteArray jpegSegment(std::uint8_t marker, const QByteArray& payload);
QByteArray pngWithExif(const QByteArray& tiff, bool afterIdat);
QByteArray webpWithExif(const QByteArray& exifPayload);
// A stand-in JPEG of `size` bytes: SOI, a frame header (SOF0, or SOF3 for
// lossless), filler, EOI. Never decoded by these readers.
QByteArray fakeJpeg(int size, bool lossless = false, char fill = '\x11');

QByteArray box(const char* type, const QByteArray& payload);
QByteArray fullBox(const char* type, std::uint8_t version, const QByteArray& payload);
QByteArray box64(const char* type, const QByteArray& payload);  // 32-bit size 1, then a 64-bit size

// ftyp + moov(mvhd) (+ mdat); version 1 stores 64-bit times.
QByteArray mp4WithCreationTime(std::uint64_t creation, int version, bool moov64 = false);

// A HEIF: ftyp, mdat holding the Exif item (a 4-byte count of the bytes
// before the TIFF header, those bytes, the TIFF), then meta with iinf/iloc.
struct HeifOptions {
    int infeVersion = 2;
    int ilocVersion = 1;
    bool ilocFirst = false;
    QByteArray prefix = QByteArray("Exif\0\0", 6);  // the bytes before the TIFF header
};
QByteArray heifWithExif(const QByteArray& tiff, const HeifOptions& options = {});

// A FUJIFILM RAF header of 100 bytes pointing at `jpeg`, placed after it.
QByteArray rafWith(const QByteArray& jpeg);

// Writes bytes into `dir` under `name`; gives the path.
QString writeTemp(const QString& dir, const QString& name, const QByteArray& bytes);

}  // namespace tovalin::test
