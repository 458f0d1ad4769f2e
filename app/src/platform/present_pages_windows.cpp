#include "src/platform/present_pages.h"

namespace tovalin {

// Left to fault in on first write: the one call that brings fresh committed
// pages in without writing them (VirtualLock) also pins them in memory and
// is bounded by the process's working-set quota, which a window's pixels or
// a block of thumbnails would outgrow.
bool makePagesPresent(void*, std::size_t) { return false; }

}  // namespace tovalin
