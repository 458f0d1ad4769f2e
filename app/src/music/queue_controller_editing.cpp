// QueueController: everything that changes the queue itself, and the
// snapshot that is saved and later restored.

#include "src/music/queue_controller.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace tovalin {

QueueController::Entry QueueController::_newEntry(const MusicTrack& track) { return Entry{track, _nextSerial++}; }

int QueueController::_positionOfSerial(quint64 serial) const {
    for (std::size_t p = 0; p < _queue.size(); ++p) {
        if (_queue[p].serial == serial) return int(p);
    }
    return -1;
}

void QueueController::_queueChanged() {
    _cachedUpcoming.reset();
    _save();
    _changed();
}

void QueueController::_emptyPlayer() {
    _index = -1;
    _playing = false;
    ++_playGeneration;
    _switching = false;
    _clearTail();
    _loadedId.reset();
    _resumeAt = Duration(0);
    _backend.preload(std::nullopt);
    _backend.unload();
}

void QueueController::playTrack(const MusicTrack& track, std::optional<int> fromIndex) {
    if (track.problem) {
        _say(track.title + QStringLiteral(": ") + *track.problem);
        return;
    }
    int p = -1;
    if (fromIndex) {
        p = *fromIndex;
    } else {
        const auto it = std::find_if(_queue.begin(), _queue.end(),
                                     [&](const Entry& e) { return e.track.id == track.id; });
        if (it != _queue.end()) {
            p = int(it - _queue.begin());
        } else {
            _queue.push_back(_newEntry(track));
            p = int(_queue.size()) - 1;
        }
    }
    _start(p);
}

void QueueController::playAll(const MusicTracks& tracks) {
    std::vector<Entry> playable;
    for (const MusicTrack& t : tracks) {
        if (t.playable()) playable.push_back(_newEntry(t));
    }
    if (playable.empty()) {
        _say(QStringLiteral("No tracks to play"));
        return;
    }
    const int count = int(playable.size());
    _queue = std::move(playable);
    _played.clear();
    _history.clear();
    _historyPos = -1;
    _cachedUpcoming.reset();
    _start(_shuffle && count >= 2 ? int(_random.bounded(quint32(count))) : 0);
    _say(QStringLiteral("Queued %1 track(s)").arg(count));
}

void QueueController::addToQueue(const MusicTracks& tracks) {
    QSet<QString> ids;
    for (const Entry& e : _queue) ids.insert(e.track.id);
    int count = 0;
    for (const MusicTrack& t : tracks) {
        if (!t.playable() || ids.contains(t.id)) continue;
        _queue.push_back(_newEntry(t));
        ids.insert(t.id);
        ++count;
    }
    _queueChanged();
    _say(count == 0 ? QStringLiteral("Already in queue") : QStringLiteral("Added %1 to queue").arg(count));
}

FolderQueueResult QueueController::addFolder(const MusicTracks& libraryTracks, const QString& folder) {
    const FolderQueueResult r = enqueueFolderTracks(libraryTracks, queue(), folder);
    if (r.added > 0) {
        // The result is the old queue followed by the new tracks; the old
        // entries keep their identity.
        for (qsizetype i = qsizetype(_queue.size()); i < r.queue.size(); ++i) _queue.push_back(_newEntry(r.queue[i]));
        _queueChanged();
    }
    _say(folderQueueMessage(r));
    return r;
}

void QueueController::moveItem(int from, int to) {
    const int n = int(_queue.size());
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
    const std::optional<quint64> current =
        _hasCurrent() ? std::optional<quint64>(_queue[std::size_t(_index)].serial) : std::nullopt;
    Entry moved = std::move(_queue[std::size_t(from)]);
    _queue.erase(_queue.begin() + from);
    _queue.insert(_queue.begin() + to, std::move(moved));
    if (current) _index = _positionOfSerial(*current);
    _queueChanged();
}

void QueueController::removeAt(int p) {
    if (p < 0 || p >= int(_queue.size())) return;
    _queue.erase(_queue.begin() + p);
    if (p < _index) {
        --_index;
    } else if (p == _index) {
        if (!_queue.empty())
            _start(std::min(p, int(_queue.size()) - 1));
        else
            _emptyPlayer();
    }
    _queueChanged();
}

void QueueController::clear() {
    _queue.clear();
    _emptyPlayer();
    _played.clear();
    _history.clear();
    _historyPos = -1;
    _queueChanged();
    _say(QStringLiteral("Queue cleared"));
}

QueueSnapshot QueueController::snapshot() const {
    QueueSnapshot s;
    s.queue.reserve(qsizetype(_queue.size()));
    for (const Entry& e : _queue) s.queue.append(e.track.id);
    if (const auto current = currentTrack()) {
        s.trackId = current->id;
        s.index = _index;
        const Duration p = _loadedId ? _backend.position() : _resumeAt;
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(p).count();
        s.position = double(ms / 100) / 10.0;
    }
    s.shuffle = _shuffle;
    s.repeat = _repeat;
    s.volume = _volume;
    return s;
}

void QueueController::restore(const QueueSnapshot& snapshot, const MusicTracks& libraryTracks) {
    QHash<QString, const MusicTrack*> byId;
    for (const MusicTrack& t : libraryTracks) byId.insert(t.id, &t);
    std::vector<Entry> restored;
    for (const QString& id : snapshot.queue) {
        if (const auto it = byId.constFind(id); it != byId.constEnd()) restored.push_back(_newEntry(**it));
    }

    ++_playGeneration;
    _switching = false;
    _playing = false;
    _loadedId.reset();
    _cachedUpcoming.reset();
    _played.clear();
    _history.clear();
    _historyPos = -1;
    _clearTail();

    _shuffle = snapshot.shuffle;
    _repeat = snapshot.repeat;
    _volume = std::isnan(snapshot.volume) ? 0.9 : std::clamp(snapshot.volume, 0.0, 1.0);
    _backend.setVolume(_volume);

    _queue = std::move(restored);
    _resumeAt = Duration(0);
    if (!_queue.empty()) {
        const int n = int(_queue.size());
        int p = -1;
        if (!snapshot.trackId.isEmpty()) {
            const auto it = std::find_if(_queue.begin(), _queue.end(),
                                         [&](const Entry& e) { return e.track.id == snapshot.trackId; });
            if (it != _queue.end()) p = int(it - _queue.begin());
        }
        if (p < 0) p = std::clamp(snapshot.index, 0, n - 1);
        _index = p;
        const MusicTrack& track = _queue[std::size_t(p)].track;
        if (snapshot.trackId == track.id && snapshot.position > 0)
            _resumeAt = std::chrono::milliseconds(std::llround(snapshot.position * 1000.0));
        if (_shuffle) {
            _played = {track.id};
            _history = QStringList{track.id};
            _historyPos = 0;
        }
        _status = _resumeAt == Duration(0)
                      ? QStringLiteral("Ready: ") + track.title
                      : QStringLiteral("Ready to resume %1 at %2").arg(track.title, formatClock(_resumeAt));
    } else {
        _index = -1;
        _status.clear();
    }
    _changed();
}

}  // namespace tovalin
