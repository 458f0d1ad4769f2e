// The information overlay's EXIF read: dates and camera fields through the
// first MiB of a photo, or through the Exif item of a HEIF file.
#include "src/meta/camera_tags.h"
#include "src/meta/date_taken.h"
#include "src/meta/memory_read.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    const tovalin::detail::ExifTags tags = tovalin::readCameraTags(file);
    for (const auto* text : {&tags.dateTimeOriginal, &tags.dateTimeDigitized, &tags.dateTime, &tags.make,
                             &tags.model, &tags.lensModel}) {
        TVL_FUZZ_CHECK(!*text || (*text)->size() <= 64);  // texts are cut at 64 bytes
    }
    for (const auto* text : {&tags.dateTimeOriginal, &tags.dateTimeDigitized, &tags.dateTime})
        if (*text) (void)tovalin::parseExifDate(std::string_view(**text));
    return 0;
}
