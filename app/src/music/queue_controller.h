#pragma once

#include "src/music/audio_backend.h"
#include "src/music/system_media/media_command.h"
#include "src/music/music_track.h"
#include "src/music/now_playing.h"
#include "src/music/queue_contract.h"
#include "src/music/queue_snapshot.h"
#include "src/music/repeat_mode.h"
#include "src/music/timer_clock.h"
#include "src/platform/scheduler.h"

#include <QFuture>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tovalin {

// The music player's brain: the play queue and the current position in it,
// the choice of the next track (in order or shuffled, with or without
// repeat), the shuffle history that "previous" walks back through, end-of-
// track detection for engines that do not report it, skipping of tracks that
// fail, and the media commands. Drives the audio backend and is driven by its
// callbacks, the music screen and the media controls.
//
// Owned by the UI thread; every command returns at once and the playback work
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
    void onError(const QString& reason);  // "format" or "read"
    void onPosition(Duration position);

    // --- Queue editing and restore
    void playTrack(const MusicTrack& track, std::optional<int> fromIndex = std::nullopt);
    void playAll(const MusicTracks& tracks);
    void addToQueue(const MusicTracks& tracks);
    FolderQueueResult addFolder(const MusicTracks& libraryTracks, const QString& folder);
    // `to` is the position the moved entry ends up at.
    void moveItem(int from, int to);
    void removeAt(int position);
    void clear();
    QueueSnapshot snapshot() const;
    void restore(const QueueSnapshot& snapshot, const MusicTracks& libraryTracks);

    // --- Queries
    MusicTracks queue() const;
    int queueLength() const { return int(_queue.size()); }
    std::optional<MusicTrack> currentTrack() const;
    NowPlaying nowPlaying() const;
    int index() const { return _index; }
    bool playing() const { return _playing; }
    RepeatMode repeat() const { return _repeat; }
    bool shuffle() const { return _shuffle; }
    const QString& status() const { return _status; }
    const std::optional<QString>& message() const { return _message; }
    int messageSerial() const { return _messageSerial; }
    double volume() const { return _volume; }
    const std::optional<QString>& loadedId() const { return _loadedId; }
    Duration resumeAt() const { return _resumeAt; }
    bool switching() const { return _switching; }
    int playGeneration() const { return _playGeneration; }
    int tailGeneration() const { return _tailGeneration; }
    double tailPosition() const { return _tailPosition; }
    int errorStreak() const { return _errorStreak; }
    const QSet<QString>& played() const { return _played; }
    const QStringList& history() const { return _history; }
    int historyPos() const { return _historyPos; }
    AudioBackend& backend() const { return _backend; }

signals:
    void changed();

private:
    // A queue entry keeps its serial for life, so that delayed work finds "the
    // same entry" after moves and removals, even among entries of one id.
    struct Entry {
        MusicTrack track;
        quint64 serial = 0;
    };
    struct Upcoming {
        std::optional<int> historyPos;
        int index = -1;
        bool newPass = false;
    };

    // Playback (queue_controller.cpp)
    void _start(int i, std::optional<int> historyPos = std::nullopt, bool newPass = false);
    void _run(int generation, const MusicTrack& track, Duration resumeAt);
    std::optional<Upcoming> _upcoming(bool wrap);
    std::optional<Upcoming> _shufflePick(bool wrap);
    void _finished();
    QString _finishKey() const;
    void _stampAdvance(const QString& key);
    void _preloadUpcoming();
    void _clearTail();
    void _say(const QString& text);
    void _save();
    void _changed();
    bool _atTail() const;

    // Editing (queue_controller_editing.cpp)
    void _queueChanged();
    void _emptyPlayer();
    Entry _newEntry(const MusicTrack& track);
    int _positionOfSerial(quint64 serial) const;

    // Runs `fn` on the UI thread once `future` finishes, unless this
    // controller is gone by then.
    void _whenDone(const QFuture<void>& future, std::function<void()> fn);
    // Runs `fn` after `ms` through the scheduler; cancelled with the controller.
    void _later(qint64 ms, std::function<void()> fn);

    bool _hasCurrent() const { return _index >= 0 && _index < int(_queue.size()); }
    int _firstPlayableWithId(const QString& id) const;

    AudioBackend& _backend;
    Scheduler& _scheduler;
    TimerClock _clock;
    SaveCallback _onSave;
    QRandomGenerator _random;

    std::vector<Entry> _queue;
    quint64 _nextSerial = 1;
    int _index = -1;
    bool _playing = false;
    RepeatMode _repeat = RepeatMode::off;
    bool _shuffle = false;
    QString _status;
    std::optional<QString> _message;
    int _messageSerial = 0;
    double _volume = 0.9;
    std::optional<QString> _loadedId;
    Duration _resumeAt{0};
    bool _switching = false;
    int _playGeneration = 0;
    QString _lastAdvanceKey;
    std::optional<qint64> _lastAdvanceAt;
    int _tailGeneration = 0;
    double _tailPosition = -1.0;
    int _errorStreak = 0;
    QSet<QString> _played;
    QStringList _history;
    int _historyPos = -1;
    std::optional<Upcoming> _cachedUpcoming;
    int _cachedIndex = -1;
    int _cachedLength = -1;
    std::optional<qint64> _lastSaveAt;

    std::set<Scheduler::TimerId> _timers;
};

}  // namespace tovalin
