#pragma once

#include "src/video_music/video_music_coordinator.h"

namespace tovalin {

class MusicSession;

// The video coordinator's view of the music: whether it wants sound, and
// pausing and resuming it, through the session's queue controller. Does not
// own the session, which must outlive it. UI thread only.
class SessionMusicPort final : public MusicPort {
public:
    explicit SessionMusicPort(MusicSession& session) : _session(session) {}

    bool playing() const override;
    void pause() override;
    void resume() override;

private:
    MusicSession& _session;
};

}  // namespace tovalin
