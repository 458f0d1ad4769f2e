#pragma once

#include "src/music/audio_backend.h"
#include "src/music/system_media/media_command.h"
#include "src/music/now_playing.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tovalin {

class Scheduler;

// What the operating system's media controls are told: the current track, the
// playback position and duration, and whether there is a track at all.
struct SystemMediaState {
    NowPlaying nowPlaying;
    Duration position{0};
    std::optional<Duration> duration;  // none until the engine reports one
    bool hasTrack = false;

    friend bool operator==(const SystemMediaState&, const SystemMediaState&) = default;
};

// Where the controls send what the user asks of them. Every call comes on the
// UI thread, like a click on the music screen.
struct SystemMediaHandlers {
    // The queue controller's onMediaCommand; called with seekTo none and
    // fromHardwareKey true.
    std::function<void(MediaCommand, std::optional<Duration> seekTo, bool fromHardwareKey)> onCommand;
    // Seeks to a position or by an offset, for controls that offer more than
    // the 10-second steps (MPRIS: SetPosition, Seek). Without seekBy a
    // relative seek becomes seekForward or seekBackward.
    std::function<void(Duration)> seekTo;
    std::function<void(Duration)> seekBy;
    // Live readings for controls that ask on demand rather than wait for
    // update(). Without `position` the last pushed position is carried
    // forward while playing; without `volume` the volume reads 1.
    std::function<Duration()> position;
    std::function<double()> volume;
    std::function<void(double)> setVolume;
};

// The small interface through which the music session reports to the
// operating system's media transport controls and hears their buttons and
// keys. One implementation per platform, chosen by the build; NoSystemMedia
// stands in wherever the controls cannot be started.
//
// Owned by the UI thread; update() is called there only.
class SystemMedia {
public:
    virtual ~SystemMedia() = default;

    // Pushes the latest state. Cheap to call often: implementations pass on
    // only what changed.
    virtual void update(const SystemMediaState& state) = 0;

    // The platform's controls, or a NoSystemMedia when they cannot start
    // (after the debug-log line "TVLP system media unavailable: " and the
    // reason). Never fails.
    static std::unique_ptr<SystemMedia> create(SystemMediaHandlers handlers, Scheduler& scheduler);

    // What a platform's start gave: its controls, or why there are none.
    struct Start {
        std::unique_ptr<SystemMedia> media;
        QString error;
    };
    // The controls started, or a NoSystemMedia after the log line.
    static std::unique_ptr<SystemMedia> orNone(Start started);
};

class NoSystemMedia final : public SystemMedia {
public:
    void update(const SystemMediaState&) override {}
};

namespace detail {

// Starts the platform's controls on the session's bus. Defined once per
// platform: mpris_system_media.cpp on Linux, windows/windows_system_media.cpp
// on Windows.
SystemMedia::Start startPlatformSystemMedia(SystemMediaHandlers handlers, Scheduler& scheduler);

}  // namespace detail

}  // namespace tovalin
