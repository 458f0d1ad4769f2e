#pragma once

#include "src/meta/paged_src.h"

#include <optional>
#include <string>

namespace tovalin::detail {

// The three date tags, as text, as the EXIF tag reader found them.
// Values and pure functions: any thread.
struct ExifTags {
    std::optional<std::string> dateTimeOriginal;   // "EXIF DateTimeOriginal", Exif IFD 0x9003
    std::optional<std::string> dateTimeDigitized;  // "EXIF DateTimeDigitized", Exif IFD 0x9004
    std::optional<std::string> dateTime;           // "Image DateTime", IFD0 0x0132

    bool empty() const { return !dateTimeOriginal && !dateTimeDigitized && !dateTime; }
};

// Our EXIF tag reader. It recognises the container by its leading bytes: a
// bare TIFF structure in either byte order (with any magic, which covers DNG
// and the TIFF-based RAW files including ORF and RW2), JPEG with an APP1 Exif
// segment, PNG with an eXIf chunk, WebP with an EXIF chunk, and a FUJIFILM
// RAF through the JPEG its header points at. It follows IFD0's Exif pointer
// and touches only the pages that hold the segment headers and the IFDs.
ExifTags readExifTags(Src& src);

// The tags of a TIFF structure at [base, base + size), which may also begin
// with the 6-byte "Exif\0\0" header (as in WebP, PNG and HEIF Exif items).
ExifTags readExifTiff(Src& src, qint64 base, qint64 size);

}  // namespace tovalin::detail
