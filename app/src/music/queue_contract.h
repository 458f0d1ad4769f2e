#pragma once

#include "src/music/audio_backend.h"
#include "src/music/music_track.h"

#include <QString>

namespace tovalin {

// Which library tracks a folder holds, in which order they join the queue and
// what the user is told. Pure functions: no state, no file system.
// Values and pure functions: any thread.

struct FolderQueueResult {
    MusicTracks queue;  // the old entries followed by the added tracks
    int added = 0;      // tracks added
    int found = 0;      // playable tracks the folder holds
};

// Every backslash read as "/", trailing "/" removed, lower-cased.
QString _normKey(const QString& path);

// The text a track sorts by inside a folder: its relative path, else the file
// name of its path, else its title.
QString _sortName(const MusicTrack& track);

// True for a track in `folder` or any folder below it, matched by the track's
// folder or by its path, in either slash style and any letter case.
bool _trackInFolder(const MusicTrack& track, const QString& folder);

// The folder's playable tracks in natural order, minus those already queued
// (by id, or by the same path written another way), appended to `queue`.
FolderQueueResult enqueueFolderTracks(const MusicTracks& libraryTracks, const MusicTracks& queue,
                                      const QString& folder);

QString folderQueueMessage(const FolderQueueResult& result);

// Minutes (not capped at 59) and two-digit seconds: 61:05; "0:00" below zero.
QString formatClock(Duration duration);

}  // namespace tovalin
