#pragma once

namespace tovalin {

// The phases of a drag handed from a page to the pager.
// Values and pure functions: any thread.
enum class DragPhase { begin, move, end };

}  // namespace tovalin
