#pragma once
// A top-level window's pixel buffer, made and backed by memory before the
// window paints into it. One file per system for the backing:
// window_buffer_linux.cpp here.

#include <cstddef>

class QWidget;

namespace tovalin {

// From now on, whenever `window` (a top-level) is shown or resized, its
// buffer is made at the new size at once and all of its pages are backed in
// one call to the system, before the window server asks for a frame.
// Otherwise the first paint after a show or a resize backs them itself, one
// fault per page: at 1920 x 1080 that is 2,025 faults, about 30 ms of the UI
// thread on a virtual machine (where a fault costs about 15 µs), before the
// first pixel reaches the screen. Backed in one call, the same pages cost
// about half of that.
//
// Owner thread: UI. What it installs goes with `window`.
void keepWindowBufferReady(QWidget& window);

// Backs the whole pages within [begin, begin + bytes) with memory now, as
// writing to each would, without changing what they hold. Gives whether the
// system did; does nothing (false) where it has no such call.
bool backPages(void* begin, std::size_t bytes);

}  // namespace tovalin
