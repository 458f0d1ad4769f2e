/*
 * Decides which queue entry plays next or before, in queue order or shuffled. upcoming and
 * previous only propose an entry; the current position moves when the caller hands the proposal to
 * markStarted. Shuffle rests on two records that markStarted keeps: the ids played in this pass,
 * and a history with a position in it for going back and forth. Edits to the queue discard the
 * cached shuffle pick, and replacing or emptying the queue also discards both records.
 */
#include "src/music/play_order.h"

#include <QHash>
#include <algorithm>

namespace tovalin {

PlayOrder::PlayOrder(std::optional<quint32> seed)
    : _random(seed ? QRandomGenerator(*seed) : QRandomGenerator::securelySeeded()) {}

MusicTracks PlayOrder::tracks() const {
    MusicTracks out;
    out.reserve(qsizetype(_queue.size()));
    for (const Entry& e : _queue) out.append(e.track);
    return out;
}

// A serial tells apart two entries holding the same track, where positionOfId would find only the
// first of them.
int PlayOrder::positionOfSerial(quint64 serial) const {
    for (std::size_t p = 0; p < _queue.size(); ++p) {
        if (_queue[p].serial == serial) return int(p);
    }
    return -1;
}

int PlayOrder::positionOfId(const QString& id) const {
    for (std::size_t p = 0; p < _queue.size(); ++p) {
        if (_queue[p].track.id == id) return int(p);
    }
    return -1;
}

// History stores track ids, not positions, so it survives moves and removals; this turns an id
// back into a place that can be played now.
int PlayOrder::_firstPlayableWithId(const QString& id) const {
    for (std::size_t p = 0; p < _queue.size(); ++p) {
        if (_queue[p].track.id == id && _queue[p].track.playable()) return int(p);
    }
    return -1;
}

std::optional<MusicTrack> PlayOrder::current() const {
    if (!hasCurrent()) return std::nullopt;
    return _queue[std::size_t(_index)].track;
}

// ---------------------------------------------------------------- choosing

std::optional<PlayOrder::Upcoming> PlayOrder::upcoming(bool wrap) {
    if (_queue.empty()) return std::nullopt;
    const int n = size();
    const bool w = wrap || _repeat == RepeatMode::all;
    if (_shuffle) {
        // Asking again before anything changes repeats the same random pick instead of drawing
        // another. A result of none is not kept, so a later call with `wrap` set still gets its
        // own draw.
        if (_cached && _cachedIndex == _index && _cachedLength == n) return _cached;
        _cached = _shufflePick(w);
        _cachedIndex = _index;
        _cachedLength = n;
        return _cached;
    }
    // With wrapping, k = n comes back to the current entry, so a queue whose
    // only playable entry is the current one plays it again.
    for (int k = 1; k <= n; ++k) {
        // With no current entry `_index` is -1, so the search starts at 0. With four entries and
        // the last one current, k = 1 gives 4, which wraps to 0 or ends the search.
        int p = _index + k;
        if (p >= n) {
            if (!w) break;
            p %= n;
        }
        if (_queue[std::size_t(p)].track.playable()) return Upcoming{std::nullopt, p, false};
    }
    return std::nullopt;
}

std::optional<PlayOrder::Upcoming> PlayOrder::_shufflePick(bool wrap) {
    // After going back, "next" replays what was played before.
    if (_historyPos >= 0 && _historyPos + 1 < int(_history.size())) {
        const int p = _firstPlayableWithId(_history[_historyPos + 1]);
        if (p >= 0) return Upcoming{_historyPos + 1, p, false};
        // The next track in the history is gone or unplayable, so everything ahead of the present
        // position is dropped and a fresh pick follows.
        _history = _history.mid(0, _historyPos + 1);
    }

    const int n = size();
    std::vector<int> candidates;
    for (int p = 0; p < n; ++p) {
        const MusicTrack& t = _queue[std::size_t(p)].track;
        // The current entry is excluded by position but played tracks by id, so a second copy of a
        // played track is not drawn in the same pass.
        if (t.playable() && p != _index && !_played.contains(t.id)) candidates.push_back(p);
    }
    if (!candidates.empty()) {
        return Upcoming{std::nullopt, candidates[_random.bounded(quint32(candidates.size()))], false};
    }
    // Everything playable has been played in this pass; without wrapping the queue ends here.
    if (!wrap) return std::nullopt;

    // A new pass never opens with the track that closed the last one, unless
    // it is the only one there is.
    const auto now = current();
    for (int p = 0; p < n; ++p) {
        const MusicTrack& t = _queue[std::size_t(p)].track;
        if (t.playable() && (!now || t.id != now->id)) candidates.push_back(p);
    }
    if (candidates.empty()) {
        if (!now || !now->playable()) return std::nullopt;
        // Only the current track is left to choose, so it plays again.
        candidates.push_back(_index);
    }
    // The last field marks a new pass; markStarted must receive it to clear the played ids,
    // otherwise they would carry over into the new pass.
    return Upcoming{std::nullopt, candidates[_random.bounded(quint32(candidates.size()))], true};
}

std::optional<PlayOrder::Upcoming> PlayOrder::previous() {
    if (_queue.empty()) return std::nullopt;
    if (!_shuffle) {
        int p = _index - 1;
        // At the first entry, repeat off stays there, while both other modes go round to the last
        // one.
        if (p < 0) p = _repeat == RepeatMode::off ? 0 : size() - 1;
        return Upcoming{std::nullopt, p, false};
    }
    while (_historyPos > 0) {
        const int p = _firstPlayableWithId(_history[_historyPos - 1]);
        if (p >= 0) return Upcoming{_historyPos - 1, p, false};
        // Removing the entry shifts the present one down, so the position follows it. With history
        // A, B, C at 2 and B gone, the history becomes A, C at 1, and A is tried next.
        _history.removeAt(_historyPos - 1);
        --_historyPos;
    }
    return std::nullopt;
}

int PlayOrder::randomPosition(int count) { return count <= 1 ? 0 : int(_random.bounded(quint32(count))); }

// Makes a proposal current. In queue order only the index matters; under shuffle the start also
// goes into the pass and the history. A position outside the queue is ignored.
void PlayOrder::markStarted(int position, std::optional<int> historyPos, bool newPass) {
    if (position < 0 || position >= size()) return;
    _index = position;
    _cached.reset();
    if (!_shuffle) return;
    const QString& id = _queue[std::size_t(position)].track.id;
    // Cleared before the insert, so that the track opening the new pass counts as played in it.
    if (newPass) _played.clear();
    _played.insert(id);
    // A history position handed in stands for "this start is already in the
    // history there". A choice made before the history was rebuilt (a skip
    // that waited while shuffle went off and on again) no longer is, and is
    // recorded as a new start instead.
    if (historyPos && (*historyPos < 0 || *historyPos >= int(_history.size()) || _history[*historyPos] != id))
        historyPos.reset();
    if (historyPos) {
        _historyPos = *historyPos;
    } else {
        // A new start cuts off whatever lay ahead: with A, B, C at position 0, starting D leaves
        // A, D at position 1.
        _history = _history.mid(0, _historyPos + 1);
        _history.append(id);
        _historyPos = int(_history.size()) - 1;
    }
}

// ---------------------------------------------------------------- settings

void PlayOrder::cycleRepeat() {
    switch (_repeat) {
    case RepeatMode::off: _repeat = RepeatMode::all; break;
    case RepeatMode::all: _repeat = RepeatMode::one; break;
    case RepeatMode::one: _repeat = RepeatMode::off; break;
    }
    // The cached pick was drawn under the old mode, which decides whether a finished pass may
    // wrap. Played ids and history remain valid.
    _cached.reset();
}

// Switching either way forgets the old pass. Switching on opens a new one with the current track
// as already played and as the sole history entry, so going back cannot reach earlier tracks.
void PlayOrder::toggleShuffle() {
    _shuffle = !_shuffle;
    _forgetPass();
    const auto now = current();
    if (_shuffle && now) {
        _played.insert(now->id);
        _history = QStringList{now->id};
        _historyPos = 0;
    }
}

void PlayOrder::_forgetPass() {
    _cached.reset();
    _played.clear();
    _history.clear();
    _historyPos = -1;
}

// ---------------------------------------------------------------- edits

int PlayOrder::append(const MusicTrack& track) {
    // Takes the track as it is, even if it is unplayable or already queued; appendNew is the one
    // that filters.
    _queue.push_back(_newEntry(track));
    _cached.reset();
    return size() - 1;
}

int PlayOrder::appendNew(const MusicTracks& tracks) {
    QSet<QString> ids;
    for (const Entry& e : _queue) ids.insert(e.track.id);
    int count = 0;
    for (const MusicTrack& t : tracks) {
        if (!t.playable() || ids.contains(t.id)) continue;
        _queue.push_back(_newEntry(t));
        // Added as the loop goes, so a track listed twice in `tracks` is queued once.
        ids.insert(t.id);
        ++count;
    }
    _cached.reset();
    return count;
}

void PlayOrder::replace(const MusicTracks& tracks) {
    _queue.clear();
    for (const MusicTrack& t : tracks) _queue.push_back(_newEntry(t));
    // Nothing is current until markStarted is called.
    _index = -1;
    _forgetPass();
}

bool PlayOrder::move(int from, int to) {
    const int n = size();
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return false;
    // The current entry is remembered by serial and found again afterwards, whichever way it
    // shifted. `to` is the final place: moving 0 to 2 in A, B, C, D gives B, C, A, D, and a
    // current A ends at index 2.
    const std::optional<quint64> now = hasCurrent() ? std::optional<quint64>(serialAt(_index)) : std::nullopt;
    Entry moved = std::move(_queue[std::size_t(from)]);
    _queue.erase(_queue.begin() + from);
    _queue.insert(_queue.begin() + to, std::move(moved));
    if (now) _index = positionOfSerial(*now);
    _cached.reset();
    return true;
}

PlayOrder::Removal PlayOrder::remove(int position) {
    if (position < 0 || position >= size()) return Removal::none;
    _queue.erase(_queue.begin() + position);
    _cached.reset();
    Removal removal = Removal::other;
    if (position < _index) {
        // An entry before the current one went away, so the index drops by one to keep naming the
        // same entry.
        --_index;
    } else if (position == _index) {
        // The index stays: it now names the entry that moved into the place
        // of the removed one, which the caller starts.
        removal = _queue.empty() ? Removal::last : Removal::current;
    }
    if (_queue.empty()) {
        // Tracks queued later belong to a new pass; an old pass would count
        // them as played already and end the queue early.
        _index = -1;
        _forgetPass();
    }
    return removal;
}

void PlayOrder::clear() {
    _queue.clear();
    _index = -1;
    _forgetPass();
}

// Rebuilds the queue from saved ids, taking the tracks from the library as it is now; ids it no
// longer has are left out. Shuffle and repeat come back even if no track does.
void PlayOrder::restore(const QueueSnapshot& snapshot, const MusicTracks& libraryTracks) {
    QHash<QString, const MusicTrack*> byId;
    for (const MusicTrack& t : libraryTracks) byId.insert(t.id, &t);
    _queue.clear();
    for (const QString& id : snapshot.queue) {
        if (const auto it = byId.constFind(id); it != byId.constEnd()) _queue.push_back(_newEntry(**it));
    }
    _forgetPass();
    _shuffle = snapshot.shuffle;
    _repeat = snapshot.repeat;
    _index = -1;
    if (_queue.empty()) return;
    int p = snapshot.trackId.isEmpty() ? -1 : positionOfId(snapshot.trackId);
    // The saved index is a fallback for when the saved track is missing, and must be clamped
    // because the queue may have shrunk: index 7 with four tracks left becomes 3. The early return
    // above ensures the upper bound is not negative.
    if (p < 0) p = std::clamp(snapshot.index, 0, size() - 1);
    _index = p;
    if (_shuffle) {
        const QString& id = _queue[std::size_t(p)].track.id;
        // The earlier history is not restored, so the pass begins again with the restored track as
        // its first start.
        _played = {id};
        _history = QStringList{id};
        _historyPos = 0;
    }
}

}  // namespace tovalin
