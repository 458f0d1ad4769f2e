#pragma once

#include <cstddef>

namespace tovalin {

// Makes the whole pages of [start, start + bytes) present and mapped for
// this process, as if each had been written once, without changing what
// they hold. Pages written for the first time otherwise fault in one by one
// on the thread that writes them. On a virtual machine such a fault costs
// ten to twenty microseconds: 8 MB faulted in page by page takes about
// 28 ms, made present this way about 14 ms. More to the point, it can be
// done ahead, on another thread, so that the thread with the deadline
// writes to pages that are ready (0.1 ms for the same 8 MB).
//
// The pages are only read, so other threads may write to them meanwhile;
// the memory must stay mapped until the call returns. Returns whether the
// system made them present; false leaves them to fault in on use.
// Any thread.
bool makePagesPresent(void* start, std::size_t bytes);

}  // namespace tovalin
