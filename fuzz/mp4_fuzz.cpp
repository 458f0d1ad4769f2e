// The MP4/MOV box walks: down to the movie header's creation time, and to
// the duration and the first video track's frame size and codec.
#include "src/meta/date_taken.h"
#include "src/meta/mp4_track_info.h"
#include "support/memory_read.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    const auto ms = tovalin::mp4CreationTimeFrom(file);
    if (ms && *ms < 0) __builtin_trap();  // times before 1970 are refused
    const auto track = tovalin::readMp4TrackInfo(file);
    if (track.durationMs && *track.durationMs < 0) __builtin_trap();
    if (track.width < 0 || track.height < 0 || track.codec.size() > 4) __builtin_trap();
    return 0;
}
