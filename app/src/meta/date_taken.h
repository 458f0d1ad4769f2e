#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <string_view>

namespace tovalin {

class RandomRead;

// When a photo or video was taken, in milliseconds since 1970-01-01 UTC.
// None means the file has no usable date; nothing here ever throws or reports
// an error. Synchronous: callers run these on a background worker.
//
// Photos: the EXIF DateTimeOriginal, else DateTimeDigitized, else IFD0's
// DateTime, read as local time of this machine (offset tags are ignored).
// Videos of the MP4 family: the movie header's creation time (UTC).
// Values and pure functions: any thread.

// The format ids whose dates come from EXIF, and from the movie header.
const QStringList& exifFormatIds();   // jpeg heic heif avif tiff dng raw webp png
const QStringList& movieFormatIds();  // mp4 m4v mov

// Reads the file at `path`. Any other format id gives none without opening
// the file. The container is recognised by its leading bytes, so a HEIC that
// is really a JPEG (or the reverse) still gives its date.
std::optional<qint64> readDateTaken(const QString& path, const QString& formatId);

// The same through a reader (a descriptor from the storage bridge). Except for
// HEIF, only the first 512 KiB of the source count: a tag stored beyond that
// is not found.
std::optional<qint64> readDateTakenFrom(RandomRead& reader, const QString& formatId);

// The EXIF date of any supported photo container (HEIF included), by path.
std::optional<qint64> exifDateTaken(const QString& path);

// "YYYY:MM:DD HH:MM:SS" ("-" may stand for either date colon, "T" for the
// blank), surrounding white space ignored, anything after the seconds ignored.
// A year before 1900 or a zero month or day gives none; other out-of-range
// fields carry over (February 30 is March 1 or 2). Read as local time.
std::optional<qint64> parseExifDate(std::string_view text);
std::optional<qint64> parseExifDate(const std::optional<QString>& text);

// The movie header's creation time: none when it is 0 or before 1970.
std::optional<qint64> mp4CreationTime(const QString& path);
std::optional<qint64> mp4CreationTimeFrom(RandomRead& reader);

}  // namespace tovalin
