#pragma once

class QWidget;

namespace tovalin {

// From now on, whenever `window` (a top-level) is shown or resized, its pixel
// buffer is made at once at the new size, and a helper thread makes the
// buffer's pages present (present_pages.h) while the UI thread goes on to
// build the first frame.
//
// Otherwise the first paint after a show or a resize meets every page of a
// fresh buffer for the first time, one fault at a time: at 1920 x 1080 that
// is 2,025 pages, 30 to 50 ms of the UI thread on a virtual machine, spent
// before the first pixel reaches the screen. The helper does the same pages
// in about 15 ms on another core, and a paint that starts before it is done
// finds the rest as it would have without it.
//
// The helper only reads the buffer, so the paint may write to it meanwhile;
// it is waited for before anything that can replace the buffer (a resize, a
// hide, a change of screen, the window's end).
//
// Owner thread: UI. What it installs goes with `window`.
void keepWindowBufferReady(QWidget& window);

}  // namespace tovalin
