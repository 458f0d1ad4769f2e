// QueueController: everything that changes the queue itself, and the
// snapshot that is saved and later restored.

#include "src/music/queue_controller.h"

#include "src/platform/ui_thread.h"

#include <algorithm>
#include <cmath>

namespace tovalin {

void QueueController::_queueChanged() {
    _save();
    _changed();
}

void QueueController::_emptyPlayer() {
    _tail.clear();
    _transport.unload();
}

void QueueController::playTrack(const MusicTrack& track, std::optional<int> fromIndex) {
    assertOwnerThread(this);
    if (track.problem) {
        _say(track.title + QStringLiteral(": ") + *track.problem);
        return;
    }
    int p = fromIndex.value_or(_order.positionOfId(track.id));
    if (!fromIndex && p < 0) p = _order.append(track);
    _start(p);
}

int QueueController::_replaceWithPlayable(const MusicTracks& tracks) {
    MusicTracks playable;
    for (const MusicTrack& t : tracks) {
        if (t.playable()) playable.append(t);
    }
    if (playable.empty()) {
        _say(QStringLiteral("No tracks to play"));
        return 0;
    }
    _order.replace(playable);
    return int(playable.size());
}

void QueueController::playAll(const MusicTracks& tracks) {
    assertOwnerThread(this);
    const int count = _replaceWithPlayable(tracks);
    if (count == 0) return;
    _start(shuffle() ? _order.randomPosition(count) : 0);
    _say(QStringLiteral("Queued %1 track(s)").arg(count));
}

void QueueController::playList(const MusicTracks& tracks, const QString& firstId) {
    assertOwnerThread(this);
    const int count = _replaceWithPlayable(tracks);
    if (count == 0) return;
    _start(std::max(0, _order.positionOfId(firstId)));
    _say(QStringLiteral("Queued %1 track(s)").arg(count));
}

void QueueController::addToQueue(const MusicTracks& tracks) {
    assertOwnerThread(this);
    const int count = _order.appendNew(tracks);
    _queueChanged();
    _say(count == 0 ? QStringLiteral("Already in queue") : QStringLiteral("Added %1 to queue").arg(count));
}

FolderQueueResult QueueController::addFolder(const MusicTracks& libraryTracks, const QString& folder) {
    assertOwnerThread(this);
    const FolderQueueResult r = enqueueFolderTracks(libraryTracks, queue(), folder);
    if (r.added > 0) {
        // The result is the old queue followed by the new tracks; the old
        // entries keep their identity.
        for (qsizetype i = qsizetype(_order.size()); i < r.queue.size(); ++i) _order.append(r.queue[i]);
        _queueChanged();
    }
    _say(folderQueueMessage(r));
    return r;
}

void QueueController::moveItem(int from, int to) {
    assertOwnerThread(this);
    if (_order.move(from, to)) _queueChanged();
}

void QueueController::removeAt(int p) {
    assertOwnerThread(this);
    switch (_order.remove(p)) {
    case PlayOrder::Removal::none: return;
    case PlayOrder::Removal::other: break;
    case PlayOrder::Removal::current: _start(std::min(p, _order.size() - 1)); break;
    case PlayOrder::Removal::last: _emptyPlayer(); break;
    }
    _queueChanged();
}

void QueueController::clear() {
    assertOwnerThread(this);
    _order.clear();
    _emptyPlayer();
    _queueChanged();
    _say(QStringLiteral("Queue cleared"));
}

QueueSnapshot QueueController::snapshot() const {
    QueueSnapshot s;
    s.queue.reserve(qsizetype(_order.size()));
    for (int p = 0; p < _order.size(); ++p) s.queue.append(_order.trackAt(p).id);
    if (const auto current = currentTrack()) {
        s.trackId = current->id;
        s.index = index();
        const Duration p = position();
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(p).count();
        s.position = double(ms / 100) / 10.0;
    }
    s.shuffle = shuffle();
    s.repeat = repeat();
    s.volume = volume();
    return s;
}

void QueueController::restore(const QueueSnapshot& snapshot, const MusicTracks& libraryTracks) {
    assertOwnerThread(this);
    _order.restore(snapshot, libraryTracks);
    _tail.clear();
    _transport.setVolume(std::isnan(snapshot.volume) ? 0.9 : snapshot.volume);

    Duration resumeAt{0};
    _status.clear();
    if (const auto track = currentTrack()) {
        if (snapshot.trackId == track->id && snapshot.position > 0)
            resumeAt = std::chrono::milliseconds(std::llround(snapshot.position * 1000.0));
        _status = resumeAt == Duration(0)
                      ? QStringLiteral("Ready: ") + track->title
                      : QStringLiteral("Ready to resume %1 at %2").arg(track->title, formatClock(resumeAt));
    }
    _transport.reset(resumeAt);
    _changed();
}

}  // namespace tovalin
