// HEIF box walk: the top-level boxes, the meta box and its iinf/iloc, the
// Exif item and the canvases that grids and overlays declare.
#include "src/meta/date_taken.h"
#include "src/meta/heif_exif.h"
#include "src/meta/heif_items.h"
#include "src/meta/memory_read.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    const auto range = tovalin::heifExifTiffRange(file);
    // A range handed out must lie inside the file.
    if (range) TVL_FUZZ_CHECK(range->offset >= 0 && range->length >= 1 && range->offset + range->length <= qint64(size));
    const auto tiff = tovalin::heifExifTiffFrom(file);
    TVL_FUZZ_CHECK(tiff.has_value() == range.has_value());
    (void)tovalin::readDateTakenFrom(file, QStringLiteral("heic"));
    // Only a meta box the file really holds beyond 16 MiB goes unread.
    TVL_FUZZ_CHECK(size > 16 * 1024 * 1024 || tovalin::heifLargestDerivedCanvas(file).has_value());
    return 0;
}
