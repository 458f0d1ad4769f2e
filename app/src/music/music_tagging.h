#pragma once

#include "src/music/music_track.h"

#include <QString>
#include <optional>
#include <vector>

namespace tovalin {

// The scan's tag pass: gives each playable track its tags, taken from the
// music index when the file's path, size and modification time match a row,
// and read with TagLib otherwise; then writes what it read to the index and
// drops the rows of files no longer listed. Without an index (an empty path,
// or one that cannot be opened or written) every file is read and the scan
// still completes. Blocking: the scan's worker calls it, never the UI thread;
// applyMusicTags and musicIndexPath are pure and serve any thread.
//
// `previous`, the tracks of the library's last completed scan, lets a rescan
// in the same session take the tags of every file it lists again unchanged
// from memory: the index is then opened only for files that scan did not
// list (looked up one by one) and to write what changed, so an unchanged
// library costs no database work at all. Its rows for files that scan listed
// and this one does not are dropped.
// Tracks [at, at + count) of a scan are the previous scan's tracks
// [from, from + count), files unchanged and tags included.
struct CarriedRun {
    qsizetype at = 0;
    qsizetype from = 0;
    qsizetype count = 0;
    friend bool operator==(const CarriedRun&, const CarriedRun&) = default;
};

struct TagPass {
    int read = 0;     // files parsed by TagLib
    int reused = 0;   // files whose tags came from the index or `previous`
    bool wrote = false;  // whether the index was written
};
// `carried` (with `previous` only) names the runs the walk already took from
// it: they are counted as reused and not looked at again.
TagPass tagMusicTracks(MusicTracks& tracks, const QString& indexPath,
                       const std::optional<MusicTracks>& previous = std::nullopt,
                       const std::vector<CarriedRun>& carried = {});

// Sets a track's shown title, artist and album from `tags`; an absent tag
// leaves the text the walk gave it (file name, no artist, folder name).
void applyMusicTags(MusicTrack& track, const MusicTags& tags);

// The index file in the program's data folder.
QString musicIndexPath();

}  // namespace tovalin
