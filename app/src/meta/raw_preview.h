#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tovalin {

class RandomRead;
struct ReadError;

// The JPEG a camera stored inside its RAW file, as stored (starts with FF D8),
// and the EXIF orientation of the file's first IFD (1 when absent, always 1
// for RAF). Values and pure functions: any thread.
struct RawPreview {
    QByteArray bytes;
    int orientation = 1;

    // Clockwise quarter turns that show the picture upright; mirroring is not
    // applied (2 shows as 1, 4 as 3, 5 as 6, 7 as 8).
    int quarterTurns() const;
};

// Clockwise quarter turns for an EXIF orientation value: 3,4 -> 2; 5,6 -> 1;
// 7,8 -> 3; anything else 0.
int quarterTurnsForOrientation(int orientation);

// The largest usable embedded JPEG of a TIFF-structured RAW file (DNG, CR2,
// NEF, ARW, ORF, RW2, ...) or the one a FUJIFILM RAF header points at. None
// when the file holds no usable preview; when the file or descriptor cannot be
// read at all, none too, and `error` (when given) says why.
std::optional<RawPreview> extractRawPreview(const QString& path, ReadError* error = nullptr);
// Reads through the descriptor and leaves it open.
std::optional<RawPreview> extractRawPreviewFd(int fd, ReadError* error = nullptr);
std::optional<RawPreview> extractRawPreviewFrom(RandomRead& reader);

// The pixel size a JPEG's first frame header declares, read by following
// segment lengths through its first 64 KiB; none when there is no frame
// header within them.
struct JpegFrameSize {
    int width = 0;
    int height = 0;
};
std::optional<JpegFrameSize> jpegFrameSize(const QByteArray& jpeg);

// A preview chosen by size, for a quick look while the largest decodes.
struct PreviewChoice {
    RawPreview preview;
    bool largest = true;  // it is the one extractRawPreview gives: a quick look would show nothing sooner
    std::optional<JpegFrameSize> largestSize;  // what the largest preview's frame header declares
};

// The smallest usable embedded JPEG whose longer side (from its frame
// header) is at least `minSide` pixels; the largest when none is that
// large. A RAF holds one preview: always the largest. None when the file
// holds no usable preview or cannot be read.
std::optional<PreviewChoice> extractRawPreviewAtLeast(const QString& path, int minSide);
std::optional<PreviewChoice> extractRawPreviewAtLeastFrom(RandomRead& reader, int minSide);

}  // namespace tovalin
