/*
 * Asks mincore which pages of a memory range are present, one byte per page.
 */
#include "support/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tovalin::test {

std::size_t pageSize() { return std::size_t(sysconf(_SC_PAGESIZE)); }

std::vector<bool> pagesPresent(const void* begin, std::size_t bytes) {
    const std::uintptr_t page = pageSize();
    // mincore needs a page-aligned start, so the range widens to whole pages: with 4096-byte
    // pages, 4000 bytes at address 5000 become 4096 to 12288, two pages.
    const std::uintptr_t from = std::uintptr_t(begin) / page * page;
    const std::uintptr_t to = (std::uintptr_t(begin) + bytes + page - 1) / page * page;
    std::vector<unsigned char> in((to - from) / page);
    if (in.empty() || mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return {};
    std::vector<bool> out;
    for (const unsigned char c : in) out.push_back(c & 1);
    return out;
}

}  // namespace tovalin::test
