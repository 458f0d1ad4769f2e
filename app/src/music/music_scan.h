#pragma once

#include "src/music/music_track.h"

#include <QFuture>
#include <QStringList>
#include <optional>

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

// Runs scanMusicFoldersSync and then the tag pass (music_tagging.h) with the
// index at `indexPath` and the `previous` scan's tracks on a worker thread;
// the worker gets its own copies and hands back the tagged tracks. Order
// stays the walk's.
QFuture<MusicTracks> scanMusicFolders(const QStringList& folders, const QString& indexPath,
                                      std::optional<MusicTracks> previous = std::nullopt);

}  // namespace tovalin
