#pragma once

#include <QString>

namespace tovalin {

// What the operating system's media controls show about the current track.
// Values and pure functions: any thread.
struct NowPlaying {
    QString title;   // empty when there is no current track
    QString artist;       // the artist tag, or empty
    QString album;        // the album tag, else the track's folder name; or empty
    QString artUri;  // a "file:" URI of the cover, or empty when none (yet)
    bool playing = false;  // the player wants sound
    QString albumArtist;   // the album artist tag, or empty
    int trackNumber = 0;   // 0: not tagged
    int discNumber = 0;    // 0: not tagged

    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

}  // namespace tovalin
