#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

namespace tovalin {

// The TIFF decoder of the pipeline, for worker threads (pure, no shared
// state). Reads the first image of the file with libtiff (8- and 16-bit
// samples, any photometric libtiff's RGBA reader knows), bakes its
// orientation tag in, samples it down to `maxDim` on the longer side with
// nearest-neighbour sampling and gives an uncompressed BMP.
//
// Gives none when libtiff cannot open the data as a TIFF; throws DecodeError
// (format) with libtiff's message when reading the image fails, and for
// pictures over kTiffMaxPixels, which are refused before any pixel is read.
// Only the rows and columns that the output samples are converted, so
// memory stays near one scanline (or one strip for images libtiff must
// assemble) plus the output.
std::optional<QByteArray> tiffToBmp(const QByteArray& bytes, int maxDim);
// The same, reading the file itself (no copy of it in memory).
std::optional<QByteArray> tiffFileToBmp(const QString& path, int maxDim);

inline constexpr qint64 kTiffMaxPixels = 268'435'456;

// The output size for an upright picture of `upright`: unchanged within
// `maxDim`; otherwise the longer side becomes `maxDim` (the width for a
// square) and the other keeps the aspect, rounded half away from zero.
QSize tiffTargetSize(QSize upright, int maxDim);

}  // namespace tovalin
