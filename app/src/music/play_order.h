#pragma once

#include "src/music/music_track.h"
#include "src/music/queue_snapshot.h"
#include "src/music/repeat_mode.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>

namespace tovalin {

// The play queue and the order in which it is played: the current position,
// the choice of the next and the previous entry (in order or shuffled, with
// or without repeat), the shuffle pass and the history that "previous" walks
// back through. A plain value with no clock, no player and no event loop, so
// that every rule of the order can be checked on its own.
//
// Owner thread: whoever holds it (the queue controller's, the UI thread).
class PlayOrder {
public:
    // A queue entry keeps its serial for life, so that delayed work finds "the
    // same entry" after moves and removals, even among entries of one id.
    struct Entry {
        MusicTrack track;
        quint64 serial = 0;
    };
    // Which position to start next and, for shuffle, where that start sits in
    // the history and whether it opens a new pass.
    struct Upcoming {
        std::optional<int> historyPos;
        int index = -1;
        bool newPass = false;

        friend bool operator==(const Upcoming&, const Upcoming&) = default;
    };

    // The shuffle draws come from `seed` when given (tests), otherwise from the
    // system.
    explicit PlayOrder(std::optional<quint32> seed = std::nullopt);

    // --- The queue
    int size() const { return int(_queue.size()); }
    bool empty() const { return _queue.empty(); }
    MusicTracks tracks() const;
    const MusicTrack& trackAt(int position) const { return _queue.at(std::size_t(position)).track; }
    quint64 serialAt(int position) const { return _queue.at(std::size_t(position)).serial; }
    // -1 when no entry has that serial (any more).
    int positionOfSerial(quint64 serial) const;
    // The first entry with `id`, playable or not; -1 when none.
    int positionOfId(const QString& id) const;

    // The current position; -1 when none. It may name an entry with a problem
    // only after a restore: starting one is refused before it becomes current.
    int index() const { return _index; }
    bool hasCurrent() const { return _index >= 0 && _index < size(); }
    std::optional<MusicTrack> current() const;

    RepeatMode repeat() const { return _repeat; }
    bool shuffle() const { return _shuffle; }
    const QSet<QString>& played() const { return _played; }
    const QStringList& history() const { return _history; }
    int historyPos() const { return _historyPos; }

    // --- Choosing
    // The entry after the current one. `wrap` lets the order begin again
    // after the end (repeat all always does). The shuffle choice is kept until
    // the current position, the queue length or the settings change, so that
    // the entry warmed up early is the one started later.
    std::optional<Upcoming> upcoming(bool wrap);
    // The entry before the current one. In order: the previous position,
    // wrapping to the last with repeat on (it may have a problem; starting it
    // is refused). Shuffled: the previous history entry still queued and
    // playable, forgetting those that are not; none when the history is used
    // up.
    std::optional<Upcoming> previous();
    // A uniformly random position below `count`.
    int randomPosition(int count);

    // Makes `position` current as the order's own choice, or the user's when
    // no history position is given (the history then forgets its forward part
    // and records the start). Out-of-range positions are ignored.
    void markStarted(int position, std::optional<int> historyPos = std::nullopt, bool newPass = false);

    // --- Settings
    void cycleRepeat();
    // Starts a new shuffle pass from the current entry, or ends shuffling.
    void toggleShuffle();

    // --- Edits (each drops the shuffle choice)
    // Appends `track` as a new entry; gives its position.
    int append(const MusicTrack& track);
    // Appends the playable tracks whose id is not queued yet; gives the count.
    int appendNew(const MusicTracks& tracks);
    // The queue becomes `tracks` with no current entry and a fresh pass.
    void replace(const MusicTracks& tracks);
    // `to` is the position the moved entry ends up at; the current entry
    // stays current. False (and nothing changes) for a position outside the
    // queue or when from equals to.
    bool move(int from, int to);
    enum class Removal { none, other, current, last };
    // Removes the entry at `position`. `current` means the current entry went
    // and the caller starts its successor; `last` means the queue is now empty:
    // there is no current entry and the shuffle pass is over.
    Removal remove(int position);
    // Empties the queue and forgets the shuffle pass and history.
    void clear();
    // The snapshot's ids found in `libraryTracks`, in snapshot order, with its
    // settings; the current entry is the saved track when still there, else
    // the saved index clamped to the queue.
    void restore(const QueueSnapshot& snapshot, const MusicTracks& libraryTracks);

private:
    Entry _newEntry(const MusicTrack& track) { return Entry{track, _nextSerial++}; }
    int _firstPlayableWithId(const QString& id) const;
    std::optional<Upcoming> _shufflePick(bool wrap);
    void _forgetPass();

    std::vector<Entry> _queue;
    quint64 _nextSerial = 1;
    int _index = -1;
    RepeatMode _repeat = RepeatMode::off;
    bool _shuffle = false;
    QSet<QString> _played;
    QStringList _history;
    int _historyPos = -1;
    std::optional<Upcoming> _cached;
    int _cachedIndex = -1;
    int _cachedLength = -1;
    QRandomGenerator _random;
};

}  // namespace tovalin
