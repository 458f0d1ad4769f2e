#pragma once

namespace tovalin {

// A transport command from the operating system's media controls or keys.
enum class MediaCommand { play = 0, pause, stop, previous, next, seekBackward, seekForward };

}  // namespace tovalin
