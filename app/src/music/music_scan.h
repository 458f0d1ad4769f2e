#pragma once

#include "src/music/music_track.h"

#include <QFuture>
#include <QStringList>

namespace tovalin {

// The audio file extensions the library lists, lower-case, without the dot.
const QStringList& musicExtensions();

// Walks every listed music folder and gives its audio files as tracks,
// sorted naturally by directory, then by file name. File system only: reads
// listings and lengths, never a file's contents, never writes.
//
// Each real folder is walked once (by device and inode), so a link that leads
// back to an ancestor ends the descent there, and a folder listed twice, or
// inside another listed folder, is walked under the folder listed first.
// Hidden entries (a name beginning with ".") are skipped at every depth.
MusicTracks scanMusicFoldersSync(const QStringList& folders);

// Runs scanMusicFoldersSync on a worker thread; the worker gets its own copy
// of the folder list and hands back the tracks.
QFuture<MusicTracks> scanMusicFolders(const QStringList& folders);

}  // namespace tovalin
