#include "src/platform/memory_reuse.h"

// The C library's own headers define __GLIBC__; the test below must come
// after one of them, or the settings are silently compiled out.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovalin {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Blocks up to the allocator's ceiling (32 MiB, a 2800 x 2100 picture)
    // come from the reusable heap rather than from a mapping of their own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Up to a cache's worth of freed memory stays for the next decodes.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // A picture freed on the UI thread returns to the pool the next worker
    // allocates from.
    mallopt(M_ARENA_MAX, 1);
#endif
}

void handBackFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tovalin
