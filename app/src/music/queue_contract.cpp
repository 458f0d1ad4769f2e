#include "src/music/queue_contract.h"

#include "src/sort_spec.h"

#include <QSet>
#include <algorithm>

namespace tovalin {

QString _normKey(const QString& path) {
    QString key = path;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (key.endsWith(QLatin1Char('/'))) key.chop(1);
    return key.toLower();
}

QString _sortName(const MusicTrack& track) {
    if (!track.relativePath.isEmpty()) return track.relativePath;
    if (!track.path.isEmpty()) {
        QString path = track.path;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return track.title;
}

bool _trackInFolder(const MusicTrack& track, const QString& folder) {
    const QString f = _normKey(folder);
    if (f.isEmpty()) return false;
    if (!track.folder.isEmpty() && _normKey(track.folder) == f) return true;
    const QString p = _normKey(track.path);
    if (p.isEmpty()) return false;
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

FolderQueueResult enqueueFolderTracks(const MusicTracks& libraryTracks, const MusicTracks& queue,
                                      const QString& folder) {
    std::vector<std::pair<QString, const MusicTrack*>> playable;
    for (const MusicTrack& t : libraryTracks) {
        if (t.id.isEmpty() || !_trackInFolder(t, folder) || !t.playable()) continue;
        playable.emplace_back(naturalKey(_sortName(t)), &t);
    }
    std::stable_sort(playable.begin(), playable.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const auto pathKey = [](const MusicTrack& t) {
        return t.path.isEmpty() ? QString() : QStringLiteral("path:") + _normKey(t.path);
    };
    FolderQueueResult result;
    result.queue = queue;
    QSet<QString> seen;
    for (const MusicTrack& t : queue) {
        seen.insert(t.id);
        if (!t.path.isEmpty()) seen.insert(pathKey(t));
    }
    for (const auto& [key, track] : playable) {
        const QString pk = pathKey(*track);
        if (seen.contains(track->id) || (!pk.isEmpty() && seen.contains(pk))) continue;
        result.queue.append(*track);
        seen.insert(track->id);
        if (!pk.isEmpty()) seen.insert(pk);
        ++result.added;
    }
    result.found = int(playable.size());
    return result;
}

QString folderQueueMessage(const FolderQueueResult& result) {
    if (result.found == 0) return QStringLiteral("No music found in that folder");
    if (result.added == 0) return QStringLiteral("Already in the queue");
    return QStringLiteral("Added %1 %2 to queue")
        .arg(result.added)
        .arg(result.added == 1 ? QStringLiteral("track") : QStringLiteral("tracks"));
}

QString formatClock(Duration duration) {
    if (duration.count() < 0) return QStringLiteral("0:00");
    const auto totalSeconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return QStringLiteral("%1:%2").arg(totalSeconds / 60).arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace tovalin
