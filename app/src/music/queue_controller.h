#pragma once

#include "src/music/audio_backend.h"
#include "src/music/system_media/media_command.h"
#include "src/music/music_track.h"
#include "src/music/now_playing.h"
#include "src/music/play_order.h"
#include "src/music/queue_contract.h"
#include "src/music/queue_snapshot.h"
#include "src/music/repeat_mode.h"
#include "src/music/tail_watch.h"
#include "src/music/timer_clock.h"
#include "src/music/timer_group.h"
#include "src/music/transport.h"
#include "src/platform/scheduler.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

namespace tovalin {

// The music player's brain, as the screens, the media controls and the music
// session see it. It ties together three parts: the play order (the queue,
// shuffle, repeat and history: PlayOrder), the transport that drives the audio
// backend (Transport) and the watch over the end of the current track
// (TailWatch), and adds what concerns all three: skipping tracks that fail,
// the status line and messages, the media commands and saving.
//
// Owner thread: UI. Every command returns at once and the playback work
// continues on backend futures and scheduler timers, which check
// playGeneration / tailGeneration and give up when the state moved on.
// Emits changed() after each change (and after each message) and hands a
// snapshot to the save callback on every explicit change, and at most every
// 5 s from position updates while playing.
class QueueController : public QObject {
    Q_OBJECT
public:
    using SaveCallback = std::function<void(const QueueSnapshot&)>;

    // The shuffle order comes from `seed` when given (tests), otherwise from
    // the system. Sets the backend's volume to 0.9.
    QueueController(AudioBackend& backend, Scheduler& scheduler, SaveCallback onSave,
                    std::optional<quint32> seed = std::nullopt, QObject* parent = nullptr);
    ~QueueController() override;

    // --- Commands
    void next();
    void previous();
    void pause();
    void resume();
    void togglePlayPause();
    void cycleRepeat();
    void toggleShuffle();
    void seekTo(Duration position);
    void seekBy(Duration offset);
    void setVolume(double volume);
    void onMediaCommand(MediaCommand command, std::optional<Duration> seekTo = std::nullopt,
                        bool fromHardwareKey = false);

    // --- Backend callbacks
    void onPlaying();
    void onPlayerPaused();
    void onEnded();
    void onError(const QString& reason);  // "format", "read" or "output"
    void onPosition(Duration position);

    // --- Queue editing and restore
    void playTrack(const MusicTrack& track, std::optional<int> fromIndex = std::nullopt);
    void playAll(const MusicTracks& tracks);
    // Replaces the queue with the playable ones of `tracks`, in their order,
    // and starts `first` among them (the list a filtered library shows, and
    // the row tapped in it); the first track when `first` is not in the list.
    void playList(const MusicTracks& tracks, const QString& firstId);
    void addToQueue(const MusicTracks& tracks);
    FolderQueueResult addFolder(const MusicTracks& libraryTracks, const QString& folder);
    // `to` is the position the moved entry ends up at.
    void moveItem(int from, int to);
    void removeAt(int position);
    void clear();
    QueueSnapshot snapshot() const;
    void restore(const QueueSnapshot& snapshot, const MusicTracks& libraryTracks);

    // --- Queries
    MusicTracks queue() const { return _order.tracks(); }
    int queueLength() const { return _order.size(); }
    std::optional<MusicTrack> currentTrack() const { return _order.current(); }
    NowPlaying nowPlaying() const;
    int index() const { return _order.index(); }
    bool playing() const { return _transport.playing(); }
    RepeatMode repeat() const { return _order.repeat(); }
    bool shuffle() const { return _order.shuffle(); }
    const QString& status() const { return _status; }
    const std::optional<QString>& message() const { return _message; }
    int messageSerial() const { return _messageSerial; }
    double volume() const { return _transport.volume(); }
    const std::optional<QString>& loadedId() const { return _transport.loadedId(); }
    Duration resumeAt() const { return _transport.resumeAt(); }
    // Where the current track is, or where it will start while nothing is
    // loaded (a restored queue ready to resume, a start that found no audio
    // output).
    Duration position() const { return loadedId() ? _transport.position() : resumeAt(); }
    bool switching() const { return _transport.switching(); }
    int playGeneration() const { return _transport.generation(); }
    int tailGeneration() const { return _tail.generation(); }
    double tailPosition() const { return _tail.position(); }
    int errorStreak() const { return _errorStreak; }
    const QSet<QString>& played() const { return _order.played(); }
    const QStringList& history() const { return _order.history(); }
    int historyPos() const { return _order.historyPos(); }
    AudioBackend& backend() const { return _transport.backend(); }

signals:
    void changed();

private:
    // Playback (queue_controller.cpp)
    void _start(int i, std::optional<int> historyPos = std::nullopt, bool newPass = false);
    // Makes the playable ones of `tracks` the queue; 0 (and a message) when none is.
    int _replaceWithPlayable(const MusicTracks& tracks);
    void _startUpcoming(const PlayOrder::Upcoming& c) { _start(c.index, c.historyPos, c.newPass); }
    void _finished();
    QString _finishKey() const;
    void _preloadUpcoming();
    void _say(const QString& text);
    void _save();
    void _changed();

    // Editing (queue_controller_editing.cpp)
    void _queueChanged();
    void _emptyPlayer();

    PlayOrder _order;
    Transport _transport;
    TailWatch _tail;
    TimerGroup _timers;
    TimerClock _clock;
    SaveCallback _onSave;

    QString _status;
    std::optional<QString> _message;
    int _messageSerial = 0;
    Duration _startedAt{0};  // where the last start began
    int _errorStreak = 0;
    std::optional<qint64> _lastSaveAt;
};

}  // namespace tovalin
