#include "src/music/music_tagging.h"

#include "src/music/music_index.h"
#include "src/platform/app_paths.h"

#include <QDebug>
#include <QDir>
#include <vector>

namespace tovalin {

void applyMusicTags(MusicTrack& track, const MusicTags& tags) {
    track.tags = tags;
    if (!tags.title.isEmpty()) track.title = tags.title;
    if (!tags.artist.isEmpty()) track.artist = tags.artist;
    if (!tags.album.isEmpty()) track.album = tags.album;
}

QString MusicTrack::tagLine() const {
    if (tags.artist.isEmpty()) return tags.album;
    if (tags.album.isEmpty()) return tags.artist;
    return tags.artist + QStringLiteral(" \u00b7 ") + tags.album;
}

QString musicIndexPath() {
    const QString folder = appDataFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("music-index.db"));
}

TagPass tagMusicTracks(MusicTracks& tracks, const QString& indexPath) {
    TagPass pass;
    std::optional<MusicIndex> index;
    QHash<QString, MusicIndex::Entry> known;
    if (!indexPath.isEmpty()) {
        if (auto opened = MusicIndex::open(indexPath)) {
            if (auto rows = opened->load()) {
                known = std::move(*rows);
                index = std::move(*opened);
            } else {
                qDebug().noquote() << "TVLN can't read the music index:" << rows.error().toString();
            }
        } else {
            qDebug().noquote() << "TVLN can't open the music index:" << opened.error().toString();
        }
    }

    // Rows matched by a listed file are taken out of `known`; what stays
    // there at the end belongs to files no longer listed.
    std::vector<std::pair<QString, MusicIndex::Entry>> changed;
    for (MusicTrack& t : tracks) {
        if (!t.playable()) continue;
        const auto hit = known.find(t.path);
        if (hit != known.end()) {
            const bool same = hit->size == t.size && hit->mtimeMs == t.mtimeMs;
            if (same) applyMusicTags(t, hit->tags);
            known.erase(hit);
            if (same) {
                ++pass.reused;
                continue;
            }
        }
        // A file TagLib cannot parse is remembered as untagged, so that it is
        // not parsed again until it changes.
        const MusicTags tags = readMusicTags(t.path).value_or(MusicTags{});
        ++pass.read;
        applyMusicTags(t, tags);
        if (index) changed.emplace_back(t.path, MusicIndex::Entry{t.size, t.mtimeMs, tags});
    }
    if (!index) return pass;
    const QStringList gone = known.keys();
    if (auto r = index->update(changed, gone); !r)
        qDebug().noquote() << "TVLN can't write the music index:" << r.error().toString();
    return pass;
}

}  // namespace tovalin
