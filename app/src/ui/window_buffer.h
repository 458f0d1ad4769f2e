#pragma once

#include <cstddef>
#include <functional>

class QWidget;

namespace tovalin {

// From now on, before each first paint of `window` (a top-level) after it is
// shown or resized, its pixel buffer is made at the size the paint will use,
// and a helper thread makes the buffer's pages present (present_pages.h)
// while the UI thread paints the frame.
//
// Otherwise that paint meets every page of a fresh buffer for the first time,
// one fault at a time: at 1920 x 1080 that is 2,025 pages, 30 to 50 ms of the
// UI thread on a virtual machine before the first pixel reaches the screen.
// The helper goes through the pages about twice as fast as the paint faults
// them in, from the top as the paint does, so the paint soon finds them
// ready.
//
// The buffer is made when the window is exposed (or asked to update after a
// resize), not when it is shown: making it asks the window server, which is
// still busy mapping the window at show time and answered 30 ms late.
//
// The helper only reads the buffer, so the paint may write to it meanwhile;
// it is waited for before anything that can replace the buffer (a resize, a
// hide, a change of screen, the window's end).
//
// `present` stands in for makePagesPresent, for tests. Owner thread: UI.
// What it installs goes with `window`.
using PresentPages = std::function<bool(void* start, std::size_t bytes)>;
void keepWindowBufferReady(QWidget& window, PresentPages present = {});

}  // namespace tovalin
