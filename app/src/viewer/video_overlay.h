#pragma once

#include <QWidget>

class QToolButton;

namespace tovalin {

class PlaybackHandle;
class SeekBar;
class VideoPool;

// The controls of the current video, laid over the whole screen: the
// play/pause button (key "playPause") in the middle, the mute button (key
// "videoMute") at the bottom left and the seek bar along the bottom. Only the
// controls take the mouse; everything else goes through to the pager below.
// The viewer makes a fresh overlay for each slot. UI thread only.
class VideoOverlay final : public QWidget {
    Q_OBJECT
public:
    // Takes `handle` over; the mute button shows and sets the pool's flag.
    VideoOverlay(PlaybackHandle* handle, VideoPool& pool, QWidget* parent = nullptr);

    QToolButton* playPause() const { return _playPause; }
    QToolButton* mute() const { return _mute; }
    SeekBar* seekBar() const { return _seekBar; }
    PlaybackHandle& handle() const { return *_handle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _showPlaying(bool playing);
    void _showMuted(bool muted);

    PlaybackHandle* _handle;
    VideoPool& _pool;
    QToolButton* _playPause = nullptr;
    QToolButton* _mute = nullptr;
    SeekBar* _seekBar = nullptr;
};

}  // namespace tovalin
