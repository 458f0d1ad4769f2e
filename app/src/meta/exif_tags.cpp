/*
 * Finds the EXIF block in a photo and collects the wanted tags from it. The leading bytes choose a
 * walker for JPEG, PNG, WebP or RAF, which steps through the container and passes the block's
 * position and size to readExifTiff; other input goes there directly. That function reads IFD0
 * first, because it holds the pointer to the Exif IFD, then the Exif IFD, both into one ExifTags.
 * Damaged structure raises no error: the walk stops and whatever was collected so far is returned.
 */
#include "src/meta/exif_tags.h"

#include "src/meta/tiff_view.h"

#include <algorithm>
#include <cstring>

namespace tovalin::detail {
namespace {

// Also the limit for the make, model and lens texts, not just for dates.
constexpr std::size_t kMaxDateText = 64;
constexpr std::uint16_t kTagDateTime = 0x0132;
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;
constexpr std::uint16_t kTagDateTimeDigitized = 0x9004;
constexpr std::uint16_t kTagMake = 0x010F;
constexpr std::uint16_t kTagModel = 0x0110;
constexpr std::uint16_t kTagExposureTime = 0x829A;
constexpr std::uint16_t kTagFNumber = 0x829D;
constexpr std::uint16_t kTagIso = 0x8827;
constexpr std::uint16_t kTagFocalLength = 0x920A;
constexpr std::uint16_t kTagLensModel = 0xA434;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeRational = 5;

// n must not exceed the 16 bytes of head. A source too short for the magic counts as no match.
bool startsWith(Src& src, qint64 at, const char* magic, std::size_t n) {
    if (!src.has(at, static_cast<qint64>(n))) return false;
    char head[16];
    src.copy(at, head, n);
    return std::memcmp(head, magic, n) == 0;
}

std::uint32_t be32(Src& src, qint64 at) { return src.u32(at, ByteOrder::big); }
std::uint32_t le32(Src& src, qint64 at) { return src.u32(at, ByteOrder::little); }

// The first RATIONAL of an entry: always out of line (8 bytes), at the
// field's offset. None for another type, no value or bytes beyond the end.
std::optional<ExifRational> rational(TiffView& tiff, const IfdEntry& e) {
    if (e.type != kTypeRational || e.count < 1 || !tiff.has(e.field, 8)) return std::nullopt;
    return ExifRational{tiff.u32(e.field), tiff.u32(qint64(e.field) + 4)};
}

// The first SHORT or LONG of an entry, held in the field.
std::optional<std::uint32_t> integer(const IfdEntry& e) {
    if (e.count < 1 || (e.type != kTypeShort && e.type != kTypeLong)) return std::nullopt;
    return e.value();
}

// Reads the first occurrence of each wanted tag; later duplicates are ignored.
// IFD0 (given `exifIfd` to fill) holds DateTime, the camera's make and model
// and the Exif pointer; the Exif IFD (no `exifIfd`) the two other dates and
// the exposure. A tag in the wrong IFD is ignored.
void readIfd(TiffView& tiff, std::uint32_t offset, ExifTags& tags, std::uint32_t* exifIfd, ExifScope scope) {
    // Besides receiving the pointer, exifIfd tells which directory this is: non-null means IFD0,
    // null the Exif IFD.
    const auto ifd = tiff.ifd(offset);
    if (!ifd) return;
    const bool camera = scope == ExifScope::camera;
    for (int j = 0; j < ifd->count; ++j) {
        const auto e = tiff.entry(*ifd, j);
        // An unreadable entry ends the directory, but the tags stored before it stay.
        if (!e) return;
        if (camera) {
            const bool ifd0 = exifIfd != nullptr;
            switch (e->tag) {
            case kTagMake:
                if (ifd0 && !tags.make) tags.make = tiff.text(*e, kMaxDateText);
                break;
            case kTagModel:
                if (ifd0 && !tags.model) tags.model = tiff.text(*e, kMaxDateText);
                break;
            case kTagLensModel:
                if (!ifd0 && !tags.lensModel) tags.lensModel = tiff.text(*e, kMaxDateText);
                break;
            case kTagExposureTime:
                if (!ifd0 && !tags.exposureTime) tags.exposureTime = rational(tiff, *e);
                break;
            case kTagFNumber:
                if (!ifd0 && !tags.fNumber) tags.fNumber = rational(tiff, *e);
                break;
            case kTagFocalLength:
                if (!ifd0 && !tags.focalLength) tags.focalLength = rational(tiff, *e);
                break;
            case kTagIso:
                if (!ifd0 && !tags.iso) tags.iso = integer(*e);
                break;
            default: break;
            }
        }
        // Runs for every scope: the camera scope adds fields to the dates and does not replace
        // them.
        switch (e->tag) {
        case kTagDateTime:
            if (exifIfd && !tags.dateTime) tags.dateTime = tiff.text(*e, kMaxDateText);
            break;
        case kTagExifIfd:
            // Zero stands for "not found yet", so a zero pointer does not block a later duplicate.
            if (exifIfd && !*exifIfd) *exifIfd = e->value();
            break;
        case kTagDateTimeOriginal:
            if (!exifIfd && !tags.dateTimeOriginal) tags.dateTimeOriginal = tiff.text(*e, kMaxDateText);
            break;
        case kTagDateTimeDigitized:
            if (!exifIfd && !tags.dateTimeDigitized) tags.dateTimeDigitized = tiff.text(*e, kMaxDateText);
            break;
        default: break;
        }
    }
}

// JPEG markers from `start` (just after SOI) up to the first scan; the first
// APP1 Exif segment that yields any tag wins.
ExifTags readJpeg(Src& src, qint64 start, qint64 end, ExifScope scope) {
    qint64 pos = start;
    while (pos + 4 <= end) {
        if (src.byte(pos) != 0xFF) return {};
        const std::uint8_t marker = src.byte(pos + 1);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // These markers stand alone. Reading a length after them would take the next marker's
        // bytes for a size and lose the walk.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // End of image or start of scan: compressed data follows the scan header, so marker
        // stepping no longer works.
        if (marker == 0xD9 || marker == 0xDA) return {};
        // The length counts its own two bytes but not the marker. A segment at 2 with length 16
        // ends at 20, where the next marker starts.
        const qint64 length = src.u16(pos + 2, ByteOrder::big);
        if (length < 2) return {};
        const qint64 segmentEnd = std::min(end, pos + 2 + length);
        if (marker == 0xE1 && length >= 8 && startsWith(src, pos + 4, "Exif\0", 5)) {
            // The TIFF data begins after the marker (2), the length (2) and "Exif" with its two
            // trailing bytes (6).
            ExifTags tags = readExifTiff(src, pos + 10, segmentEnd - (pos + 10), scope);
            if (!tags.empty()) return tags;
        }
        pos += 2 + length;
    }
    return {};
}

ExifTags readPng(Src& src, ExifScope scope) {
    qint64 pos = 8;
    while (pos + 8 <= src.length()) {
        const qint64 length = be32(src, pos);
        // The first eXIf chunk settles the result even if it yields no tags, unlike JPEG, where
        // the walk goes on.
        if (startsWith(src, pos + 4, "eXIf", 4)) return readExifTiff(src, pos + 8, length, scope);
        if (startsWith(src, pos + 4, "IEND", 4)) break;
        // A chunk's length leaves out its length, type and CRC fields, 12 bytes together: 13 data
        // bytes at 8 put the next chunk at 33.
        pos += 12 + length;
    }
    return {};
}

ExifTags readWebp(Src& src, ExifScope scope) {
    // The RIFF size counts from byte 8. The smaller of it and the source length bounds the walk,
    // so data after the RIFF container is not searched.
    const qint64 end = std::min<qint64>(src.length(), 8 + qint64(le32(src, 4)));
    qint64 pos = 12;
    while (pos + 8 <= end) {
        const qint64 size = le32(src, pos + 4);
        if (startsWith(src, pos, "EXIF", 4)) return readExifTiff(src, pos + 8, std::min(size, end - pos - 8), scope);
        // Chunks are padded to even length: size 5 at 12 leads to 12 + 8 + 5 + 1 = 26.
        pos += 8 + size + (size & 1);
    }
    return {};
}

// The header gives the offset and length of an embedded JPEG, whose segments hold the EXIF. Its
// start is checked for SOI before the JPEG walker takes over just behind it.
ExifTags readRaf(Src& src, ExifScope scope) {
    if (!src.has(0, 92)) return {};
    const qint64 offset = be32(src, 84);
    const qint64 length = be32(src, 88);
    if (!src.has(offset, 2) || src.byte(offset) != 0xFF || src.byte(offset + 1) != 0xD8) return {};
    return readJpeg(src, offset + 2, std::min(src.length(), offset + length), scope);
}

}  // namespace

ExifTags readExifTiff(Src& src, qint64 base, qint64 size, ExifScope scope) {
    // Some containers store the block with this prefix. It has to go, since offsets inside count
    // from the TIFF header.
    if (size > 6 && startsWith(src, base, "Exif\0\0", 6)) {
        base += 6;
        size -= 6;
    }
    auto tiff = TiffView::at(src, base, size);
    if (!tiff) return {};
    ExifTags tags;
    std::uint32_t exifIfd = 0;
    readIfd(*tiff, tiff->firstIfd(), tags, &exifIfd, scope);
    // Zero means IFD0 had no usable pointer; the tags it gave are still returned.
    if (exifIfd) readIfd(*tiff, exifIfd, tags, nullptr, scope);
    return tags;
}

ExifTags readExifTags(Src& src, ExifScope scope) {
    if (!src.has(0, 8)) return {};
    std::uint8_t head[12] = {};
    src.copy(0, head, sizeof head);
    if (head[0] == 0xFF && head[1] == 0xD8) return readJpeg(src, 2, src.length(), scope);
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return readPng(src, scope);
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return readWebp(src, scope);
    if (std::memcmp(head, "FUJIFILM", 8) == 0) return readRaf(src, scope);
    // TIFF and the RAW formats built on it start with the TIFF header itself. Input without a
    // valid one gives empty tags.
    return readExifTiff(src, 0, src.length(), scope);
}

}  // namespace tovalin::detail
