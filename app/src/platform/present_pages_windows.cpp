#include "src/platform/present_pages.h"

namespace tovalin {

// Windows has no call that makes fresh committed pages present without
// writing them: they keep faulting in on first write, as everywhere before.
bool makePagesPresent(void*, std::size_t) { return false; }

}  // namespace tovalin
