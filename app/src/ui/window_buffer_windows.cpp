#include "src/ui/window_buffer.h"

namespace tovalin {

// Not done here: the window's bitmap is backed as it is painted.
bool backPages(void*, std::size_t) { return false; }

}  // namespace tovalin
