#include "src/platform/present_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// Older C library headers lack the name; kernels before 5.14 refuse the
// advice with EINVAL, which leaves the pages to fault in as before.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace tovalin {
namespace {

// The advice holds the process's memory map for reading while it works, and
// every other thread that maps or unmaps memory (and, queued behind that,
// every page fault) waits for it: in one call over a window's 8 MB that was
// milliseconds at a time, tens of them in a row while the window was being
// shown. A quarter of a megabyte at a time keeps each wait under a millisecond.
constexpr std::uintptr_t kChunk = 256 << 10;

}  // namespace

bool makePagesPresent(void* start, std::size_t bytes) {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (std::uintptr_t(start) + page - 1) / page * page;
    const std::uintptr_t to = (std::uintptr_t(start) + bytes) / page * page;
    if (to <= from) return false;
    unsigned char sum = 0;
    for (std::uintptr_t at = from; at < to; at += kChunk) {
        const std::uintptr_t end = std::min(to, at + kChunk);
        // The advice gives each page its memory and a writable entry in the
        // process's page table.
        if (madvise(reinterpret_cast<void*>(at), end - at, MADV_POPULATE_WRITE) != 0) return false;
        // A virtual machine may still map each page for itself on first
        // access; a read does that as well as a write would. Relaxed atomic
        // loads, as another thread may be writing the same bytes.
        for (std::uintptr_t p = at; p < end; p += page)
            sum = sum + __atomic_load_n(reinterpret_cast<const unsigned char*>(p), __ATOMIC_RELAXED);
    }
    // Used, so that the loads are not taken out.
    asm volatile("" : : "r"(sum));
    return true;
}

}  // namespace tovalin
