// Embedded cover pictures: ID3v2 (v2.2 to v2.4), FLAC PICTURE blocks and the
// MP4 covr item, read from the fuzzer's bytes as if they were a file.
#include "src/meta/cover_tags.h"
#include "src/meta/memory_read.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    const tovalin::EmbeddedPicture found = tovalin::embeddedPictureFrom(file);
    // Whatever comes back must be a PNG or JPEG lying inside the input.
    if (found.bytes) {
        TVL_FUZZ_CHECK(tovalin::isCoverImage(*found.bytes) && std::size_t(found.bytes->size()) <= size);
        TVL_FUZZ_CHECK(!found.error);
    }
    return 0;
}
