#pragma once

namespace tovalin {

// A transport command from the operating system's media controls or keys.
// Values and pure functions: any thread.
enum class MediaCommand { play = 0, pause, stop, previous, next, seekBackward, seekForward };

}  // namespace tovalin
