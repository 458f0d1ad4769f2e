// The MP4/MOV box walk down to the movie header's creation time.
#include "src/meta/date_taken.h"
#include "support/memory_read.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovalin::MemoryRead file(data, size);
    const auto ms = tovalin::mp4CreationTimeFrom(file);
    if (ms && *ms < 0) __builtin_trap();  // times before 1970 are refused
    return 0;
}
