#pragma once

#include "src/music/music_track.h"

#include <QString>
#include <QByteArray>
#include <QStringList>
#include <string>
#include <vector>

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

// Whether every track that holds all of `to` holds all of `from` too: each
// word of `from` lies inside some word of `to`.
bool searchNarrows(const QStringList& from, const QStringList& to);

// The library filter over one list of tracks: the words typed and the tracks
// that hold them all. Every keystroke runs it over the whole library, so the
// keys are folded once, kept in one UTF-8 buffer (a substring of valid UTF-8
// is found only at character boundaries, so byte matching is text matching)
// and searched for each word at memchr speed; words that narrow the last
// ones test only the tracks that matched those.
// Owner thread: the one that made it (the library model's, the UI).
class MusicFilter {
public:
    explicit MusicFilter(const MusicTracks& tracks = {});

    // Keeps the words and matches them against the new tracks.
    void setTracks(const MusicTracks& tracks);
    // False when `typed` holds the words already set (nothing to do).
    bool setText(const QString& typed);

    bool active() const { return !_words.isEmpty(); }
    const QStringList& words() const { return _words; }
    // The indices of the tracks that hold every word, ascending; all of them
    // when no word is set.
    const std::vector<int>& matches() const { return _matches; }
    // How many tracks the last match tested: all, or the earlier matches
    // when the words narrowed.
    int lastTested() const { return _lastTested; }

private:
    void _match(const std::vector<int>* candidates);
    bool _holds(int track, const std::string& word) const;

    QByteArray _text;               // every key, each followed by a line break
    std::vector<qsizetype> _start;  // key i is [_start[i], _start[i + 1] - 1)
    QStringList _words;
    std::vector<std::string> _utf8;  // the words, longest first
    std::vector<int> _matches;
    int _lastTested = 0;
};

}  // namespace tovalin
