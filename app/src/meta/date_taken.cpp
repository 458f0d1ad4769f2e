#include "src/meta/date_taken.h"

#include "src/meta/exif_tags.h"
#include "src/meta/heif_exif.h"
#include "src/meta/paged_src.h"
#include "src/meta/random_read.h"

#include <cstring>
#include <new>

namespace tovalin {

namespace {

// Only this much of a descriptor's content reaches the EXIF reader: the
// Android date pass must not wander through large files.
constexpr qint64 kDescriptorWindow = 512 * 1024;

enum class Route { none, exif, movie };

Route routeFor(const QString& formatId) {
    if (movieFormatIds().contains(formatId)) return Route::movie;
    if (exifFormatIds().contains(formatId)) return Route::exif;
    return Route::none;
}

std::optional<qint64> dateFromTags(const detail::ExifTags& tags) {
    for (const auto* text : {&tags.dateTimeOriginal, &tags.dateTimeDigitized, &tags.dateTime}) {
        if (!*text) continue;
        if (auto ms = parseExifDate(std::string_view(**text))) return ms;
    }
    return std::nullopt;
}

// An ISO base media file (HEIC, HEIF, AVIF): "ftyp" as the first box.
bool isIsoBmff(detail::Src& src) {
    char type[4];
    src.copy(4, type, 4);
    return src.has(0, 8) && std::memcmp(type, "ftyp", 4) == 0;
}

// The container decides the route, not the name: a ".heic" that is really a
// JPEG still has its date found, and the reverse.
std::optional<qint64> exifDate(RandomRead& reader, qint64 window) {
    detail::Src head(reader, window);
    if (!isIsoBmff(head)) return dateFromTags(detail::readExifTags(head));
    const auto range = heifExifTiffRange(reader);
    if (!range) return std::nullopt;
    detail::Src whole(reader);
    return dateFromTags(detail::readExifTiff(whole, range->offset, range->length));
}

std::optional<qint64> dateFrom(RandomRead& reader, Route route, qint64 window) {
    try {
        if (route == Route::movie) return mp4CreationTimeFrom(reader);
        return exifDate(reader, window);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

const QStringList& exifFormatIds() {
    static const QStringList ids{"jpeg", "heic", "heif", "avif", "tiff", "dng", "raw", "webp", "png"};
    return ids;
}

const QStringList& movieFormatIds() {
    static const QStringList ids{"mp4", "m4v", "mov"};
    return ids;
}

std::optional<qint64> readDateTaken(const QString& path, const QString& formatId) {
    const Route route = routeFor(formatId);
    if (route == Route::none) return std::nullopt;
    auto reader = RandomRead::open(path);
    if (!reader) return std::nullopt;
    return dateFrom(*reader, route, -1);
}

std::optional<qint64> readDateTakenFrom(RandomRead& reader, const QString& formatId) {
    const Route route = routeFor(formatId);
    if (route == Route::none) return std::nullopt;
    return dateFrom(reader, route, kDescriptorWindow);
}

std::optional<qint64> exifDateTaken(const QString& path) {
    auto reader = RandomRead::open(path);
    if (!reader) return std::nullopt;
    return dateFrom(*reader, Route::exif, -1);
}

}  // namespace tovalin
