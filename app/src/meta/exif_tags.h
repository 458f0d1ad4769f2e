#pragma once

#include "src/meta/paged_src.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovalin::detail {

// An unsigned TIFF RATIONAL as stored; the denominator may be 0.
struct ExifRational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    friend bool operator==(const ExifRational&, const ExifRational&) = default;
};

// What the reader looks for. The date pass reads the three dates only, so it
// touches no page beyond the IFDs; the information overlay also wants the
// camera fields, some of which lie elsewhere in the segment.
enum class ExifScope { dates, camera };

// The tags the EXIF tag reader found, texts as stored (cut at 64 bytes).
// Values and pure functions: any thread.
struct ExifTags {
    std::optional<std::string> dateTimeOriginal;   // "EXIF DateTimeOriginal", Exif IFD 0x9003
    std::optional<std::string> dateTimeDigitized;  // "EXIF DateTimeDigitized", Exif IFD 0x9004
    std::optional<std::string> dateTime;           // "Image DateTime", IFD0 0x0132

    // ExifScope::camera only.
    std::optional<std::string> make;          // IFD0 0x010F
    std::optional<std::string> model;         // IFD0 0x0110
    std::optional<std::string> lensModel;     // Exif IFD 0xA434
    std::optional<ExifRational> exposureTime;  // Exif IFD 0x829A, seconds
    std::optional<ExifRational> fNumber;       // Exif IFD 0x829D
    std::optional<std::uint32_t> iso;          // Exif IFD 0x8827 (first value)
    std::optional<ExifRational> focalLength;   // Exif IFD 0x920A, millimetres

    bool hasDate() const { return dateTimeOriginal || dateTimeDigitized || dateTime; }
    bool empty() const {
        return !hasDate() && !make && !model && !lensModel && !exposureTime && !fNumber && !iso && !focalLength;
    }
};

// Our EXIF tag reader. It recognises the container by its leading bytes: a
// bare TIFF structure in either byte order (with any magic, which covers DNG
// and the TIFF-based RAW files including ORF and RW2), JPEG with an APP1 Exif
// segment, PNG with an eXIf chunk, WebP with an EXIF chunk, and a FUJIFILM
// RAF through the JPEG its header points at. It follows IFD0's Exif pointer
// and touches only the pages that hold the segment headers and the IFDs.
ExifTags readExifTags(Src& src, ExifScope scope = ExifScope::dates);

// The tags of a TIFF structure at [base, base + size), which may also begin
// with the 6-byte "Exif\0\0" header (as in WebP, PNG and HEIF Exif items).
ExifTags readExifTiff(Src& src, qint64 base, qint64 size, ExifScope scope = ExifScope::dates);

}  // namespace tovalin::detail
