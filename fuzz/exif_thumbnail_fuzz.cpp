// The small JPEG a camera keeps in a JPEG's EXIF block (IFD1) and the
// photo's orientation, read from the first bytes of a file.
#include "src/thumbnails/exif_thumbnail.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto thumb = tovalin::exifThumbnail(head);
    if (thumb) {
        // A JPEG start lying inside the input.
        const QByteArray& jpeg = thumb->jpeg;
        TVL_FUZZ_CHECK(jpeg.size() >= 4 && uchar(jpeg[0]) == 0xFF && uchar(jpeg[1]) == 0xD8);
        TVL_FUZZ_CHECK(head.contains(jpeg));
    }
    return 0;
}
