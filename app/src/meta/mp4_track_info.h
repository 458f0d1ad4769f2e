#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tovalin {

class RandomRead;

// The movie facts the information overlay shows, read from an MP4 or MOV
// file's boxes with the ISO box walker: the movie header's duration, and the
// first video track's frame size and turn (its track header) and codec (the
// first sample entry of its sample description). Any part may be missing.
// Values and pure functions: any thread.
struct Mp4TrackInfo {
    std::optional<qint64> durationMs;
    int width = 0;
    int height = 0;
    // Clockwise quarter turns that show the frames upright, from the track
    // header's matrix (a phone filming upright stores 1); 0 for any matrix
    // that is not a plain quarter turn.
    int quarterTurns = 0;
    QString codec;  // "H.264", "HEVC", "AV1", "VP9", "MPEG-4", or the sample entry's four letters
};

Mp4TrackInfo readMp4TrackInfo(RandomRead& reader);

}  // namespace tovalin
