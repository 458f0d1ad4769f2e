// RAW previews: the IFD walk of TIFF-structured files (any magic) and the
// RAF header.
#include "src/meta/memory_read.h"
#include "src/meta/raw_preview.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    const auto preview = tovalin::extractRawPreviewFrom(file);
    // A preview is a JPEG start lying inside the input.
    if (preview) {
        const QByteArray& b = preview->bytes;
        TVL_FUZZ_CHECK(b.size() >= 2 && std::size_t(b.size()) <= size && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8);
    }
    return 0;
}
