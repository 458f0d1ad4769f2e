// The EXIF tag reader and the TIFF walker behind it: JPEG APP1, PNG eXIf,
// WebP EXIF, RAF and bare TIFF structures, then the date parser on the texts
// found and on the raw input.
#include "src/meta/date_taken.h"
#include "src/meta/exif_tags.h"
#include "src/meta/memory_read.h"
#include "src/meta/paged_src.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    tovalin::detail::Src src(file);
    const auto tags = tovalin::detail::readExifTags(src);
    for (const auto* text : {&tags.dateTimeOriginal, &tags.dateTimeDigitized, &tags.dateTime}) {
        TVL_FUZZ_CHECK(!*text || (*text)->size() <= 64);  // texts are cut at 64 bytes
        if (*text) (void)tovalin::parseExifDate(std::string_view(**text));
    }
    // The overlay's wider read: the camera fields besides the dates.
    const auto camera = tovalin::detail::readExifTags(src, tovalin::detail::ExifScope::camera);
    for (const auto* text : {&camera.make, &camera.model, &camera.lensModel})
        TVL_FUZZ_CHECK(!*text || (*text)->size() <= 64);
    TVL_FUZZ_CHECK(!camera.dateTimeOriginal || camera.dateTimeOriginal->size() <= 64);
    (void)tovalin::readDateTakenFrom(file, QStringLiteral("jpeg"));
    (void)tovalin::parseExifDate(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
