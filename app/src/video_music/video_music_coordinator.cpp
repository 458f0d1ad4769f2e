/*
 * Tracks the shown video, its mute state and whether the music was paused here for it. A video
 * loops unless the music waits for it; then it plays once, and its end brings the music back.
 * Leaving a video resumes the music after a delay, unless another is shown first.
 */
#include "src/video_music/video_music_coordinator.h"

#include "src/platform/scheduler.h"

namespace tovalin {

namespace {
// Long enough to page from one video straight to the next without the music
// sounding in between.
constexpr qint64 kResumeDelayMs = 400;
}  // namespace

VideoMusicCoordinator::VideoMusicCoordinator(std::function<bool()> keepMusicOverVideos, Scheduler& scheduler)
    : _keepMusicOverVideos(std::move(keepMusicOverVideos)), _scheduler(scheduler) {}

void VideoMusicCoordinator::_pauseMusic() {
    // Set around the port call so that a musicChanged arriving during it is ignored, not taken for
    // a change from elsewhere.
    _acting = true;
    if (_port) _port->pause();
    _acting = false;
    _pausedMusic = true;
}

void VideoMusicCoordinator::_resumeMusic() {
    _pausedMusic = false;
    _acting = true;
    if (_port) _port->resume();
    _acting = false;
}

VideoPlan VideoMusicCoordinator::videoShown(const QString& key) {
    // Outdates a resume still waiting from the previous video, even if this one is left again
    // before the 400 ms are over.
    ++_generation;
    _currentVideo = key;
    if (_keepMusicOverVideos()) {
        _muted = _musicPlaying();
    } else {
        _muted = false;
        if (_musicPlaying()) _pauseMusic();
    }
    return plan();
}

VideoPlan VideoMusicCoordinator::videoMuted(bool muted) {
    if (!_currentVideo) return plan();
    _muted = muted;
    if (!_keepMusicOverVideos()) {
        if (muted && _pausedMusic)
            _resumeMusic();
        else if (!muted && _musicPlaying())
            _pauseMusic();
    }
    return plan();
}

void VideoMusicCoordinator::videoLeft() {
    if (!_currentVideo) return;
    _currentVideo.reset();
    if (!_pausedMusic) return;
    const quint64 g = ++_generation;
    _scheduler.after(kResumeDelayMs, [this, g] {
        if (_generation == g && !_currentVideo && _pausedMusic) _resumeMusic();
    });
}

void VideoMusicCoordinator::videoEnded(const QString& key) {
    if (_currentVideo == key && _pausedMusic) _resumeMusic();
}

void VideoMusicCoordinator::musicChanged() {
    if (_acting || !_pausedMusic) return;
    if (!_musicPlaying()) return;
    // The music plays again by other means, so nothing is left to resume and the shown video may
    // loop.
    _pausedMusic = false;
    if (_currentVideo && _planListener) _planListener(plan());
}

}  // namespace tovalin
