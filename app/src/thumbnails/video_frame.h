#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <optional>

namespace tovalin {

// One frame of a video for its thumbnail, and the video's length.
struct VideoFrame {
    QImage image;
    std::optional<double> durationSecs;
};

// Grabs the frame about a tenth into the video at `path`, fitted within
// `maxDim` on its longer side, through a private libmpv instance drawing
// with its software renderer (no window, no sound). Gives up, with none,
// when libmpv is missing, the file does not play, `stop` is set, or no
// frame came within `timeLimitMs`.
// Values and pure functions: any thread but the UI thread (it blocks the
// caller while it works).
std::optional<VideoFrame> grabVideoFrame(const QString& path, int maxDim, int timeLimitMs,
                                         const std::atomic<bool>* stop = nullptr);

}  // namespace tovalin
