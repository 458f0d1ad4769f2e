#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tovalin {

class RandomRead;

// Where the TIFF structure of a HEIF file's Exif item lies in the file.
// Values and pure functions: any thread.
struct ByteRange {
    qint64 offset = 0;
    qint64 length = 0;
};

// The TIFF bytes (byte-order mark, 42, first IFD offset, ...) of the Exif
// item of a HEIC/HEIF/AVIF file, or none. Reads the top-level box headers, the
// "meta" box (none when it is above 4 MiB) and the item itself, which is
// refused above 16 MiB.
std::optional<QByteArray> heifExifTiff(const QString& path);
std::optional<QByteArray> heifExifTiffFrom(RandomRead& reader);

// The same item located without reading it, for readers that only need a few
// of its bytes.
std::optional<ByteRange> heifExifTiffRange(RandomRead& reader);

}  // namespace tovalin
