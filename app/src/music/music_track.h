#pragma once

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
    QString title;   // file name without its extension
    QString artist;  // always empty: no tags are read
    QString album;   // name of the folder holding the file (the music folder's own name at its top level)
    QString path;    // what the audio engine opens; equals id for scanned files
    QString folder;  // the directory holding the file, as the walk listed it
    // Music folder name, then the sub-folders and the file name, joined with
    // the platform's separator. Drives the grouping and order of the library.
    QString relativePath;
    // None for a playable file; "empty file" or "can’t be read" otherwise.
    // Such a track is listed but never queued or played.
    std::optional<QString> problem;

    bool playable() const { return !problem.has_value(); }

    friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
};

using MusicTracks = QList<MusicTrack>;

}  // namespace tovalin

// Strings and an optional string hold no pointers into themselves, so lists
// of tracks may grow by moving memory.
Q_DECLARE_TYPEINFO(tovalin::MusicTrack, Q_RELOCATABLE_TYPE);
