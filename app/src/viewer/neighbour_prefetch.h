#pragma once

#include "src/media_row.h"
#include "src/platform/scheduler.h"
#include "src/viewer/decode/picture_reader.h"

#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace tovalin {

class PictureLoader;
class VideoPool;

// Gets the viewer's neighbours ready before the user steps to them, and the
// photo a step heads for before the one it leaves.
//
// After each settle the first neighbour video (+1, then -1) is opened,
// paused, once the current video plays (or after `kVideoWaitMs`, when it
// never does), and the neighbouring photos of the page a step heads for are
// decoded in the background; prefetches for pages left behind are dropped,
// and so are the players of videos more than a page away.
// A photo (or nothing) on screen silences every video. Keys that come in a
// burst hold the background decodes until they pause.
//
// Knows the viewer's items through its delegate only; timers run on the
// injected scheduler. Owner thread: UI.
class NeighbourPrefetch {
public:
    // Neighbours' decodes wait this long after a key.
    static constexpr int kHoldMs = 40;
    // The neighbour video is opened once the current one plays, or after this.
    static constexpr int kVideoWaitMs = 1500;

    struct Delegate {
        std::function<int()> count;
        // The item at an index within 0 .. count() - 1; none when it cannot be read.
        std::function<std::optional<MediaItem>(int index)> itemAt;
        // The decode width and the page's box in device pixels, as the pages ask.
        std::function<int()> maxDim;
        std::function<QSize()> deviceBox;
        // The viewer's players when they are made, and a way to make them.
        std::function<VideoPool*()> poolIfMade;
        std::function<VideoPool&()> pool;
    };

    NeighbourPrefetch(PictureLoader& loader, Scheduler& scheduler, Delegate delegate);
    ~NeighbourPrefetch();
    NeighbourPrefetch(const NeighbourPrefetch&) = delete;
    NeighbourPrefetch& operator=(const NeighbourPrefetch&) = delete;

    // The pager settled on `current`; a step may still head for `heading`.
    void settled(int current, std::optional<int> heading);
    // Puts the decode of the page a step heads for (else the current one)
    // first, and lets pages passed over give way to it.
    void updateHeading(int current, std::optional<int> heading);
    // A key or a jump: background decodes wait until the keys pause.
    void holdBackground();
    // The current video plays: its neighbour opens now instead of waiting.
    void openNeighbourVideo();

private:
    std::optional<PictureRequest> _requestAt(int index) const;

    PictureLoader& _loader;
    Scheduler& _scheduler;
    Delegate _delegate;
    QString _headingKey;  // the decode of the page a step is heading for
    Scheduler::TimerId _holdTimer = 0;
    // The neighbour video to open once the current video plays.
    std::optional<QString> _neighbourVideo;
    Scheduler::TimerId _videoTimer = 0;
};

// An item the viewer shows as a video (empty files included).
bool isVideoItem(const std::optional<MediaItem>& item);

}  // namespace tovalin
