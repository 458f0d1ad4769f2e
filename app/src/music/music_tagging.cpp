/*
 * Fills in the tags of each playable track in a scan and brings the index on disk in line with
 * that scan. tagMusicTracks picks one of two passes: tagFromIndex loads the whole index first,
 * while tagFromPrevious compares with the last scan in memory and opens the index only if
 * something differs. Both take known tags through reuse and parse the rest through read, which
 * also collects the new rows. One call to write at the end stores those rows and drops the paths
 * that went away.
 */
#include "src/music/music_tagging.h"

#include "src/music/music_index.h"
#include "src/platform/app_paths.h"

#include <QDebug>
#include <QDir>
#include <vector>

namespace tovalin {

// The tags are kept whole, absent ones included, so that tagLine can tell a real album tag from a
// folder name shown in its place.
void applyMusicTags(MusicTrack& track, const MusicTags& tags) {
    track.tags = tags;
    if (!tags.title.isEmpty()) track.title = tags.title;
    if (!tags.artist.isEmpty()) track.artist = tags.artist;
    if (!tags.album.isEmpty()) track.album = tags.album;
}

// Reads `tags` rather than the shown album, which may be the folder's name. With both tags missing
// the first test already returns an empty text.
QString MusicTrack::tagLine() const {
    if (tags.artist.isEmpty()) return tags.album;
    if (tags.album.isEmpty()) return tags.artist;
    return tags.artist + QStringLiteral(" \u00b7 ") + tags.album;
}

// Without a data folder the path stays empty, which openIndex takes as no index; joining the name
// to an empty folder would point into the working directory.
QString musicIndexPath() {
    const QString folder = appDataFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("music-index.db"));
}

namespace {

using Changed = std::vector<std::pair<QString, MusicIndex::Entry>>;

std::optional<MusicIndex> openIndex(const QString& indexPath) {
    if (indexPath.isEmpty()) return std::nullopt;
    auto opened = MusicIndex::open(indexPath);
    if (!opened) {
        qDebug().noquote() << "TVLN can't open the music index:" << opened.error().toString();
        return std::nullopt;
    }
    return std::move(*opened);
}

// Compares size and time only; the caller has already matched the path. A file rewritten to the
// same length still counts as changed through its new time.
bool sameFile(const MusicTrack& t, const MusicIndex::Entry& e) { return e.size == t.size && e.mtimeMs == t.mtimeMs; }

void reuse(MusicTrack& t, const MusicTags& tags, TagPass& pass) {
    applyMusicTags(t, tags);
    ++pass.reused;
}

// A file TagLib cannot parse is remembered as untagged, so that it is not
// parsed again until it changes.
void read(MusicTrack& t, TagPass& pass, Changed& changed) {
    const MusicTags tags = readMusicTags(t.path).value_or(MusicTags{});
    ++pass.read;
    applyMusicTags(t, tags);
    // The row carries the size and time from the listing, not from the moment of reading. A file
    // that changes in between therefore fails sameFile on the next scan and is parsed again.
    changed.emplace_back(t.path, MusicIndex::Entry{t.size, t.mtimeMs, tags});
}

void write(MusicIndex& index, const Changed& changed, const QStringList& gone, TagPass& pass) {
    if (changed.empty() && gone.isEmpty()) return;
    if (auto r = index.update(changed, gone); !r)
        qDebug().noquote() << "TVLN can't write the music index:" << r.error().toString();
    else
        pass.wrote = true;
}

TagPass tagFromIndex(MusicTracks& tracks, const QString& indexPath) {
    TagPass pass;
    std::optional<MusicIndex> index = openIndex(indexPath);
    QHash<QString, MusicIndex::Entry> known;
    if (index) {
        if (auto rows = index->load()) {
            known = std::move(*rows);
        } else {
            qDebug().noquote() << "TVLN can't read the music index:" << rows.error().toString();
            // An index that could not be loaded is not written either: `known` stays empty, each
            // playable file is parsed, and the final write is skipped.
            index.reset();
        }
    }

    // Rows matched by a listed file are taken out of `known`; what stays
    // there at the end belongs to files no longer listed.
    Changed changed;
    for (MusicTrack& t : tracks) {
        // The row of a file that has become unplayable stays in `known`, so it is dropped at the
        // end.
        if (!t.playable()) continue;
        const auto hit = known.find(t.path);
        if (hit != known.end()) {
            const bool same = sameFile(t, *hit);
            if (same) reuse(t, hit->tags, pass);
            // Erased even when the file has changed, since the path is still listed and read
            // supplies its new row. The tags must be used before this, as erasing ends `hit`.
            known.erase(hit);
            if (same) continue;
        }
        read(t, pass, changed);
    }
    if (index) write(*index, changed, known.keys(), pass);
    return pass;
}

TagPass tagFromPrevious(MusicTracks& tracks, const QString& indexPath, const MusicTracks& previous,
                        const std::vector<CarriedRun>& carried) {
    TagPass pass;
    // Both lists are in the walk's order, so an unchanged library matches
    // position by position; paths are hashed only once that fails. Runs the
    // walk carried over are only counted: their tracks are not even looked
    // at (nor the list detached from the previous one it may share).
    std::vector<bool> listed(std::size_t(previous.size()), false);
    QHash<QString, qsizetype> at;
    qsizetype cursor = 0;
    std::vector<qsizetype> stale;   // changed since the previous scan: read
    std::vector<qsizetype> unseen;  // not in it: the index may know them
    // The runs must be sorted by `at`, because this iterator only moves forward.
    auto run = carried.begin();
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        while (run != carried.end() && run->at + run->count <= i) ++run;
        if (run != carried.end() && run->at == i) {
            for (qsizetype k = 0; k < run->count; ++k) {
                if (!previous[run->from + k].playable()) continue;
                listed[std::size_t(run->from + k)] = true;
                ++pass.reused;
            }
            cursor = run->from + run->count;
            // Lands on the run's last track, and the loop's own step then leaves it. A run with at
            // 2, from 5 and count 3 sets `cursor` to 8 and `i` to 4, so the next track looked at
            // is 5.
            i += run->count - 1;
            continue;
        }
        MusicTrack& t = tracks[i];
        if (!t.playable()) continue;
        qsizetype j = -1;
        if (cursor < previous.size() && previous[cursor].path == t.path) {
            j = cursor;
        } else {
            if (at.isEmpty()) {
                at.reserve(previous.size());
                for (qsizetype k = 0; k < previous.size(); ++k) at.insert(previous[k].path, k);
            }
            j = at.value(t.path, -1);
        }
        const MusicTrack* old = j >= 0 ? &previous[j] : nullptr;
        if (old) {
            // Matching by position resumes after the match. With A, B, C before and A, X, B, C
            // now, X is not found and leaves the cursor at 1, where B matches again.
            cursor = j + 1;
            listed[std::size_t(j)] = true;
        }
        // A file that was listed but unplayable last time has no tags in memory, so it is treated
        // like one not seen before.
        if (!old || !old->playable()) {
            unseen.push_back(i);
        } else if (old->size == t.size && old->mtimeMs == t.mtimeMs) {
            reuse(t, old->tags, pass);
        } else {
            stale.push_back(i);
        }
    }
    QStringList gone;
    for (qsizetype k = 0; k < previous.size(); ++k) {
        // Includes files still listed but no longer playable, since the loop above skips those
        // before marking them as listed.
        if (!listed[std::size_t(k)] && previous[k].playable()) gone.append(previous[k].path);
    }
    if (stale.empty() && unseen.empty() && gone.isEmpty()) return pass;

    std::optional<MusicIndex> index = openIndex(indexPath);
    QHash<QString, MusicIndex::Entry> known;
    if (index && !unseen.empty()) {
        QStringList paths;
        paths.reserve(qsizetype(unseen.size()));
        for (const qsizetype i : unseen) paths.append(std::as_const(tracks)[i].path);
        // A failed lookup only means that the unseen files are parsed; the index stays open for
        // the write below.
        if (auto rows = index->find(paths))
            known = std::move(*rows);
        else
            qDebug().noquote() << "TVLN can't read the music index:" << rows.error().toString();
    }
    Changed changed;
    for (const qsizetype i : unseen) {
        MusicTrack& t = tracks[i];
        const auto hit = known.constFind(t.path);
        if (hit != known.constEnd() && sameFile(t, *hit))
            reuse(t, hit->tags, pass);
        else
            read(t, pass, changed);
    }
    for (const qsizetype i : stale) read(tracks[i], pass, changed);
    if (index) write(*index, changed, gone, pass);
    return pass;
}

}  // namespace

// An empty but present `previous` still takes the in-memory pass: each playable track is looked up
// by path, and no row is dropped, because `gone` is built from `previous` alone.
TagPass tagMusicTracks(MusicTracks& tracks, const QString& indexPath, const std::optional<MusicTracks>& previous,
                       const std::vector<CarriedRun>& carried) {
    return previous ? tagFromPrevious(tracks, indexPath, *previous, carried) : tagFromIndex(tracks, indexPath);
}

}  // namespace tovalin
