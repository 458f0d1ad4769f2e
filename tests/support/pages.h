#pragma once
// Which pages of memory are present, for tests of code that makes them so.
// Linux only (pages_linux.cpp): tests that use it are built there only.

#include <cstddef>
#include <vector>

namespace tovalin::test {

std::size_t pageSize();

// For each page that [begin, begin + bytes) touches, whether it is present
// in memory; empty when the system cannot say.
std::vector<bool> pagesPresent(const void* begin, std::size_t bytes);

}  // namespace tovalin::test
