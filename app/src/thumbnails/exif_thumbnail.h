#pragma once

#include <QByteArray>
#include <optional>

namespace tovalin {

// The small JPEG a camera stores in a JPEG's EXIF block (IFD1), and the
// orientation of the photo (IFD0), which the small copy shares.
// Values and pure functions: any thread.
struct ExifThumbnail {
    QByteArray jpeg;
    int orientation = 1;
};

// Reads it from the first bytes of a JPEG file (the EXIF block sits in the
// first APP1 segment, within 64 KiB). None when the bytes are no JPEG, hold no
// EXIF block, or the block points outside itself or at something that is no
// JPEG; every offset is checked before it is used.
std::optional<ExifThumbnail> exifThumbnail(const QByteArray& head);

}  // namespace tovalin
