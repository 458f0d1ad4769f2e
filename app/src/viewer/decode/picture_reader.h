#pragma once

#include "src/viewer/decode/screen_picture.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <variant>

namespace tovalin {

// What the page asks of the toolkit's image reader for one file.
struct PictureRequest {
    QString path;
    QString ext;       // lower case, without the dot
    qint64 size = 0;   // file size; part of the cache key so a replaced file is read again
    int maxDim = 0;    // decode width in pixels (GIF and WebP are read at their own size)
    QSize box;         // the page in device pixels, for the fitted copy; empty for none

    // Identifies the decoded result; the box is left out because a fitted
    // copy for another box is remade from the same picture.
    QString key() const;
};

// How a read ended: the picture; a failure with the reader's error text
// (also for pictures over Qt's allocation limit); or stopped because nobody
// waits for it any more, which is not a failure.
struct ReadFailed {
    QString message;
};
struct ReadStopped {};
using PictureOutcome = std::variant<ScreenPicture, ReadFailed, ReadStopped>;

// Reads a photo with Qt's image reader for the screen: the EXIF orientation
// applied, scaled while decoding so that the shown width is at most
// `maxDim` (JPEG then decodes in the DCT domain), never enlarged, converted
// from an embedded colour profile to sRGB, in a 32-bit paint format, with
// the fitted copy for `box`. GIF and WebP are read at their own size; for an
// animation only the first frame is read and `animated` is set.
//
// Pure and thread-safe: meant for worker threads.
//
// Setting `stop` (from any thread) makes the reader see the end of the file
// at its next read, so a decode nobody waits for gives its core back within
// a few kilobytes; the read then ends as stopped.
//
// A JPEG is read at the size libjpeg reaches fastest while decoding (a half,
// a quarter or an eighth, see jpegDecodeSizeFor) and scaled to its decode
// width here. With `preview`, the fitted copy is handed over first (from the
// worker thread, with the larger picture it was made from), since the last
// scaling costs as much again for a large photo; the result follows.
[[nodiscard]] PictureOutcome readPicture(const PictureRequest& request, const std::atomic<bool>* stop = nullptr,
                                         const std::function<void(const ScreenPicture&)>& preview = {});

// Reads encoded picture bytes (a RAW file's embedded JPEG) for the screen
// the way readPicture reads a JPEG file: scaled while decoding so that the
// shown width is at most `maxDim` (0: full size), through libjpeg's fast
// factors and a last smooth scaling, and only then turned clockwise by
// `quarterTurns`, so that the turn moves the small picture and not the
// large one; converted to sRGB and a paint format. Any EXIF orientation
// inside the bytes is ignored: the turns say how it shows. Fails with the
// reader's error text. Pure and thread-safe.
[[nodiscard]] std::variant<QImage, QString> readImageBytes(const QByteArray& bytes, int quarterTurns, int maxDim);

// The size (stored orientation) to ask Qt's JPEG reader for so that libjpeg
// alone makes it, scaling by 1/8, 2/8 or 4/8 (the factors its fast paths
// cover), at least `want` in both sides; none when no such factor exists or
// the reader would scale again after it.
std::optional<QSize> jpegDecodeSizeFor(QSize stored, QSize want);

// The size to ask the reader for, given the file's stored size and whether
// its orientation swaps width and height: the shown width at most `maxDim`.
QSize decodeSizeFor(QSize stored, bool swapsAxes, int maxDim);

}  // namespace tovalin
