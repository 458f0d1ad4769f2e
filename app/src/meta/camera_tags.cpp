/*
 * Chooses where a photo's EXIF block is looked for: a container with an "ftyp" box goes through
 * its Exif item, anything else through a window at the front.
 */
#include "src/meta/camera_tags.h"

#include "src/meta/heif_exif.h"
#include "src/meta/paged_src.h"
#include "src/meta/random_read.h"

#include <cstring>
#include <new>

namespace tovalin {
namespace {

// The camera fields sit in the first segments of a photo; this is plenty.
constexpr qint64 kExifWindow = 1024 * 1024;

bool isIsoBmff(RandomRead& reader) {
    char head[8] = {};
    return reader.readInto(0, reinterpret_cast<std::uint8_t*>(head), 8) == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

}  // namespace

detail::ExifTags readCameraTags(RandomRead& reader) {
    try {
        if (!isIsoBmff(reader)) {
            detail::Src head(reader, kExifWindow);
            return detail::readExifTags(head, detail::ExifScope::camera);
        }
        const auto range = heifExifTiffRange(reader);
        if (!range) return {};
        // No window here: the Exif item may lie far into the file, and a capped source could miss
        // it.
        detail::Src whole(reader);
        return detail::readExifTiff(whole, range->offset, range->length, detail::ExifScope::camera);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace tovalin
