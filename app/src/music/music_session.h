#pragma once

#include "src/music/audio_backend.h"
#include "src/music/music_track.h"
#include "src/music/now_playing.h"
#include "src/music/queue_snapshot.h"
#include "src/music/system_media/system_media.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tovalin {

class KeyValueStore;
class QueueController;
class Scheduler;

// One music player assembled: the audio backend, the queue controller driving
// it, the saved queue in the key-value store, the cover art of the current
// track and the operating system's media controls.
//
// Every snapshot the controller hands over is written at once under
// kStateKey (the controller hands one over on each edit and every 5 s of
// playback, so a killed program comes back within 5 s of where it was).
// Cover art is looked up on a worker, once per track and run, misses included.
// The media controls hear of every change, and of the position only when its
// whole second changes.
//
// Owned by the UI thread. Emits changed() after every controller change (the
// onMusicChanged hook runs first, so the video coordinator sees a change
// before the screen does) and when the current track's art arrives.
class MusicSession : public QObject {
    Q_OBJECT
public:
    static constexpr auto kStateKey = "tvlp.music.state.v1";
    static constexpr auto kLevellingKey = "tvlp.music.levelling.v1";

    struct Options {
        // None: the libmpv backend.
        std::unique_ptr<AudioBackend> backend;
        // None: the program's scheduler.
        Scheduler* scheduler = nullptr;
        // None: nothing is saved or read back.
        KeyValueStore* store = nullptr;
        // Where extracted covers are kept; unset asks the platform (the folder
        // "covers" of the cache folder). Giving none sends them to the
        // system's temporary folder.
        std::optional<std::optional<QString>> coverDirectory;
        // Starts the media controls; unset starts the platform's.
        std::function<std::unique_ptr<SystemMedia>(SystemMediaHandlers, Scheduler&)> systemMedia;
        // Fixes the shuffle order (tests).
        std::optional<quint32> shuffleSeed;
    };

    // The session, fully wired. Never fails: the media controls fall back to
    // doing nothing and covers to the temporary folder.
    static std::unique_ptr<MusicSession> start(Options options);
    // With the program's engine, scheduler and media controls, and no store.
    static std::unique_ptr<MusicSession> start();
    ~MusicSession() override;

    QueueController& controller() const { return *_controller; }
    AudioBackend& backend() const { return *_backend; }
    SystemMedia& systemMedia() const { return *_systemMedia; }
    KeyValueStore* store() const { return _store; }
    const std::optional<QString>& coverDirectory() const { return _coverDirectory; }

    // The saved snapshot, or none when nothing (readable) is saved.
    std::optional<QueueSnapshot> savedSnapshot() const;
    // Offers the saved snapshot, if any, to the controller.
    void restoreSaved(const MusicTracks& libraryTracks);

    // The track's cover as a "file:" URI, or none. Without a finished lookup
    // it starts one (at most one per track and run) and answers none; the
    // listeners hear when a lookup for the current track found art.
    std::optional<QString> artFor(const MusicTrack& track);

    // Volume levelling, remembered in the store and handed to the backend.
    Levelling levelling() const { return _levelling; }
    void setLevelling(Levelling levelling);

    // Set by the music hub to the coordinator's musicChanged.
    std::function<void()> onMusicChanged;

    // True while the music state cannot be saved (a full or read-only disk).
    // The state stays in memory and the next save writes it whole.
    bool saveFailing() const { return _saveFailing; }

signals:
    void changed();
    // Once when saving starts failing; again only after a save succeeded in
    // between.
    void saveFailed();

private:
    MusicSession(std::unique_ptr<AudioBackend> backend, Scheduler& scheduler, std::optional<quint32> shuffleSeed);

    void _changed();
    void _position(Duration position);
    void _pushSystem();
    NowPlaying _nowPlayingWithArt();
    void _lookUpArt(const MusicTrack& track);
    void _persist(const QueueSnapshot& snapshot);

    // Declared in this order so that the controller goes before the backend
    // it drives, and the media controls before the controller they call.
    std::unique_ptr<AudioBackend> _backend;
    std::unique_ptr<QueueController> _controller;
    std::unique_ptr<SystemMedia> _systemMedia;
    KeyValueStore* _store = nullptr;
    bool _saveFailing = false;
    Levelling _levelling = Levelling::off;
    qint64 _lastPushedSecond = -1;
    std::optional<QString> _coverDirectory;
    QHash<QString, std::optional<QString>> _artCache;
    QSet<QString> _artLookups;
};

}  // namespace tovalin
