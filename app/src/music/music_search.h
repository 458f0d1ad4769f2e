#pragma once

#include "src/music/music_track.h"

#include <QString>
#include <QStringList>

namespace tovalin {

// Matching the library filter's text against tracks, ignoring case and
// accents ("zoe" finds "Zoë", "ANGSTROM" finds "Ångström").
// Values and pure functions: any thread.

// `text` lower-cased (case-folded) with its accents and other combining marks
// dropped.
QString searchFold(const QString& text);

// What a track is matched on: its title, artist, album and file name, folded
// and joined by line breaks (which no typed word holds).
QString searchKeyOf(const MusicTrack& track);

// The typed text as folded words; empty when it holds none.
QStringList searchWords(const QString& typed);

// Whether every word occurs somewhere in the key.
bool searchMatches(const QString& key, const QStringList& words);

}  // namespace tovalin
