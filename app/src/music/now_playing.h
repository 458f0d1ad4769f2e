#pragma once

#include <QString>

namespace tovalin {

// What the operating system's media controls show about the current track.
// Values and pure functions: any thread.
struct NowPlaying {
    QString title;   // empty when there is no current track
    QString artist;  // always empty: no tags are read
    QString album;   // the track's folder name, or empty
    QString artUri;  // a "file:" URI of the cover, or empty when none (yet)
    bool playing = false;  // the player wants sound

    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

}  // namespace tovalin
