// The MP4/MOV box walks: down to the movie header's creation time, and to
// the duration and the first video track's frame size and codec.
#include "src/meta/date_taken.h"
#include "src/meta/mp4_track_info.h"
#include "src/meta/memory_read.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    const auto ms = tovalin::mp4CreationTimeFrom(file);
    TVL_FUZZ_CHECK(!ms || *ms >= 0);  // times before 1970 are refused
    const auto track = tovalin::readMp4TrackInfo(file);
    TVL_FUZZ_CHECK(!track.durationMs || *track.durationMs >= 0);
    TVL_FUZZ_CHECK(track.width >= 0 && track.height >= 0 && track.codec.size() <= 4);
    return 0;
}
