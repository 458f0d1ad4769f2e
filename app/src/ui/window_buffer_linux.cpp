#include "src/ui/window_buffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace tovalin {

bool backPages(void* begin, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = std::uintptr_t(begin);
    // Only whole pages inside the range: the pages at its ends may belong to
    // other memory too, and have no business being backed for it.
    const std::uintptr_t first = (from + page - 1) / page * page;
    const std::uintptr_t end = (from + bytes) / page * page;
    if (end <= first) return false;
    // Older kernels answer EINVAL, and the pages are then backed as painted.
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
    (void)begin;
    (void)bytes;
    return false;
#endif
}

}  // namespace tovalin
