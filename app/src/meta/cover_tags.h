#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tovalin {

class RandomRead;

// The largest ID3v2 tag body and MP4 cover payload we are willing to read.
inline constexpr qint64 kMaxCoverTagBytes = 16 * 1024 * 1024;

// What a look for the picture inside an audio file's tags found. Three
// outcomes, and callers treat them differently:
//  - a picture: `bytes` holds a PNG or JPEG exactly as stored;
//  - no usable picture (no tag, no picture frame, a GIF, an inconsistent or
//    oversized structure): both members empty; this is a verdict on the file
//    and may be remembered;
//  - a failed read (the file cannot be opened or read, a FLAC PICTURE block
//    too short for its own length fields, an MP4 cover running past the end
//    of the file): `error` says why; nothing should be remembered, so that a
//    later attempt tries again.
struct [[nodiscard]] EmbeddedPicture {
    std::optional<QByteArray> bytes;
    std::optional<QString> error;

    bool failed() const { return error.has_value(); }
};

// Reads the embedded picture of an ID3v2-tagged file (MP3, or anything that
// begins with a tag, FLAC included), of a FLAC file (its PICTURE blocks) or of
// an MP4/M4A file (the covr item). An ID3v2 front cover wins over the other
// picture types; otherwise the first usable picture wins.
//
// Only the parts needed are read: 12 leading bytes, then the tag body, the
// FLAC block headers and one PICTURE block, or the MP4 box headers on the way
// to the cover and the cover itself. Files are opened read-only and closed
// before returning. Blocking and thread-safe: run it on a worker.
EmbeddedPicture embeddedPicture(const QString& path);
EmbeddedPicture embeddedPictureFrom(RandomRead& file);

// The image formats accepted from any embedded source, recognised by their
// leading bytes.
bool isPngImage(const QByteArray& bytes);
bool isJpegImage(const QByteArray& bytes);
inline bool isCoverImage(const QByteArray& bytes) { return isPngImage(bytes) || isJpegImage(bytes); }

}  // namespace tovalin
