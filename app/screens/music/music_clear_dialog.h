#pragma once

#include "screens/music/music_overlay.h"

#include <functional>

namespace tovalin {

// Asks before the queue is cleared: "Cancel" does nothing, "Clear" runs
// `onClear` after the dialog has gone. Owner thread: UI.
class MusicClearDialog : public MusicOverlay {
    Q_OBJECT
public:
    MusicClearDialog(std::function<void()> onClear, QWidget* host);
};

}  // namespace tovalin
