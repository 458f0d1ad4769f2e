#pragma once

#include "src/music/music_tags.h"

#include <QList>
#include <QString>
#include <optional>

namespace tovalin {

// One audio file found by the music library. A plain value: copies are cheap
// (implicitly shared strings) and nothing ever changes one in place.
// Values and pure functions: any thread.
struct MusicTrack {
    // The file's full path as the directory listing produced it; the track's
    // identity across the queue, the shuffle history, the saved state and the
    // cover cache.
    QString id;
    // What rows and the media controls show: the tag's title, or the file
    // name without its extension; the tag's artist or nothing; the tag's
    // album, or the name of the folder holding the file (the music folder's
    // own name at its top level).
    QString title;
    QString artist;
    QString album;
    QString path;    // what the audio engine opens; equals id for scanned files
    QString folder;  // the directory holding the file, as the walk listed it
    // Music folder name, then the sub-folders and the file name, joined with
    // the platform's separator. Drives the grouping and order of the library.
    QString relativePath;
    // None for a playable file; "empty file" or "can’t be read" otherwise.
    // Such a track is listed but never queued or played.
    std::optional<QString> problem;
    // The file's length and modification time (ms since 1970, UTC) when it
    // was listed: the tag index's key beside the path.
    qint64 size = -1;
    qint64 mtimeMs = 0;
    // The tags as read; all empty for a file without any.
    MusicTags tags;

    bool playable() const { return !problem.has_value(); }
    // "artist · album" from the tags, either alone when the other is missing;
    // empty for a file without them, whose rows keep their usual texts.
    QString tagLine() const;

    friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
};

using MusicTracks = QList<MusicTrack>;

}  // namespace tovalin

// Strings and an optional string hold no pointers into themselves, so lists
// of tracks may grow by moving memory.
Q_DECLARE_TYPEINFO(tovalin::MusicTrack, Q_RELOCATABLE_TYPE);
