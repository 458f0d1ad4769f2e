#pragma once

#include "src/music/music_tagging.h"
#include "src/music/music_track.h"

#include <QFuture>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin {

// The audio file extensions the library lists, lower-case, without the dot.
const QStringList& musicExtensions();

// What one scan saw of each folder it listed, keyed by the folder's path as
// walked: the next scan takes a folder whose listing is unchanged whole from
// that scan's result. Built by the scan's worker, then only read.
struct MusicListings;

// One scan's result: its tracks, and (for the next scan) its listings and
// which of its tracks it took unchanged from the previous scan.
struct MusicScan {
    MusicTracks tracks;
    std::shared_ptr<const MusicListings> listings;
    std::vector<CarriedRun> carried;  // by position, in order; see music_tagging.h
};

// Walks every listed music folder and gives its audio files as tracks,
// sorted naturally by directory, then by file name. File system only: reads
// listings and lengths, never a file's contents, never writes.
//
// Each real folder is walked once (by device and inode), so a link that leads
// back to an ancestor ends the descent there, and a folder listed twice, or
// inside another listed folder, is walked under the folder listed first.
// Hidden entries (a name beginning with ".") are skipped at every depth.
MusicTracks scanMusicFoldersSync(const QStringList& folders);

// The same walk, given the `previous` scan: every file is still looked up,
// but a folder whose music files (names, lengths and modification times, in
// listing order) and place in the library are as that scan saw them keeps
// that scan's tracks, tags included, without building them again; when no
// folder changed, the result is the previous list itself (shared).
MusicScan scanMusicFoldersSync(const QStringList& folders, const MusicScan& previous);

// Runs the walk above and then the tag pass (music_tagging.h) with the index
// at `indexPath` on a worker thread; the worker gets its own copies and
// hands back the tagged tracks. Order stays the walk's.
// Without a previous scan (the first of a session) the tags come from the
// index alone.
QFuture<MusicScan> scanMusicFolders(const QStringList& folders, const QString& indexPath,
                                    std::optional<MusicScan> previous = std::nullopt);

}  // namespace tovalin
