#pragma once

#include "src/video_music/video_plan.h"

#include <functional>
#include <optional>

namespace tovalin {

class Scheduler;

// What the coordinator needs of the music.
class MusicPort {
public:
    virtual ~MusicPort() = default;
    virtual bool playing() const = 0;  // the music wants sound
    virtual void pause() = 0;
    virtual void resume() = 0;
};

// Decides for each shown video whether it plays with sound and whether it
// loops, and pauses and resumes the music around it. One per program, UI
// thread only; it exists before the music does and then simply sees none.
class VideoMusicCoordinator {
public:
    VideoMusicCoordinator(std::function<bool()> keepMusicOverVideos, Scheduler& scheduler);

    // Set by the music hub once the music exists; not owned.
    void setPort(MusicPort* port) { _port = port; }
    MusicPort* port() const { return _port; }

    // Set by the video pool for its lifetime.
    using PlanListener = std::function<void(const VideoPlan&)>;
    void setPlanListener(PlanListener listener) { _planListener = std::move(listener); }
    void clearPlanListener() { _planListener = nullptr; }
    bool hasPlanListener() const { return static_cast<bool>(_planListener); }
    // So that a pool going away clears the listener only if it is still its own.
    const PlanListener& planListener() const { return _planListener; }

    VideoPlan videoShown(const QString& key);
    VideoPlan videoMuted(bool muted);
    void videoLeft();
    void videoEnded(const QString& key);
    void musicChanged();

    VideoPlan plan() const { return VideoPlan{_muted, !_pausedMusic}; }
    const std::optional<QString>& currentVideo() const { return _currentVideo; }
    bool pausedMusic() const { return _pausedMusic; }

private:
    bool _musicPlaying() const { return _port && _port->playing(); }
    void _pauseMusic();
    void _resumeMusic();

    std::function<bool()> _keepMusicOverVideos;
    Scheduler& _scheduler;
    MusicPort* _port = nullptr;
    PlanListener _planListener;
    std::optional<QString> _currentVideo;
    bool _muted = false;
    bool _pausedMusic = false;
    bool _acting = false;
    quint64 _generation = 0;
};

}  // namespace tovalin
