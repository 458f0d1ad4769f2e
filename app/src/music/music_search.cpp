/*
 * Folds track texts and typed text the same way, so that finding a word comes down to a plain byte
 * search. Loading tracks lays their keys end to end in one buffer, with an offset for each start,
 * and matches in full. Changing the text swaps the words and matches again, over the earlier
 * result when the new words can only shrink it. The words survive a change of tracks.
 */
#include "src/music/music_search.h"

#include <QDir>

#include <algorithm>
#include <numeric>
#include <string_view>

namespace tovalin {

QString searchFold(const QString& text) {
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // ASCII holds no combining marks, so lower-casing alone gives the folded form and the
    // normalizing below is skipped.
    if (ascii) return text.toLower();
    // Decomposed, an accented letter is its base letter and a combining mark.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    // For example, "Zoë" decomposes to Z, o, e and U+0308; without the mark, folding gives "zoe".
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

QString searchKeyOf(const MusicTrack& track) {
    const QString& file = track.path.isEmpty() ? track.id : track.path;
    // lastIndexOf gives -1 when there is no separator; cut + 1 is then 0 and the whole text serves
    // as the file name.
    const qsizetype cut = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QDir::separator()));
    QString key = track.title;
    key += QLatin1Char('\n');
    key += track.artist;
    key += QLatin1Char('\n');
    key += track.album;
    key += QLatin1Char('\n');
    key += QStringView(file).mid(cut + 1);
    return searchFold(key);
}

QStringList searchWords(const QString& typed) {
    // Any white space parts words, so that a pasted line break can never
    // join the end of one field to the start of the next.
    return searchFold(typed).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool searchMatches(const QString& key, const QStringList& words) {
    for (const QString& w : words) {
        if (!key.contains(w)) return false;
    }
    return true;
}

bool searchNarrows(const QStringList& from, const QStringList& to) {
    for (const QString& w : from) {
        if (std::none_of(to.begin(), to.end(), [&](const QString& t) { return t.contains(w); })) return false;
    }
    return true;
}

MusicFilter::MusicFilter(const MusicTracks& tracks) { setTracks(tracks); }

void MusicFilter::setTracks(const MusicTracks& tracks) {
    _text.clear();
    _start.clear();
    // One entry more than there are tracks: keys of 10 and 7 bytes give 0, 11 and 19. The last is
    // the end of the buffer, so _start[i + 1] exists for the last track too.
    _start.reserve(std::size_t(tracks.size()) + 1);
    for (const MusicTrack& t : tracks) {
        _start.push_back(_text.size());
        _text += searchKeyOf(t).toUtf8();
        _text += '\n';
    }
    _start.push_back(_text.size());
    _match(nullptr);
}

bool MusicFilter::setText(const QString& typed) {
    QStringList words = searchWords(typed);
    if (words == _words) return false;
    // With no words set, the earlier result is every track, so the single buffer pass is used
    // instead of testing them one by one.
    const bool narrows = active() && searchNarrows(_words, words);
    _words = std::move(words);
    _match(narrows ? &_matches : nullptr);
    return true;
}

bool MusicFilter::_holds(int track, const std::string& word) const {
    const qsizetype from = _start[std::size_t(track)];
    const std::string_view key(_text.constData() + from, std::size_t(_start[std::size_t(track) + 1] - from));
    return key.find(word) != std::string_view::npos;
}

// `candidates` may point at _matches itself, so the new result is built in `out` and moved over at
// the end.
void MusicFilter::_match(const std::vector<int>* candidates) {
    const int count = int(_start.size()) - 1;
    _utf8.clear();
    for (const QString& w : _words) _utf8.push_back(w.toUtf8().toStdString());
    // The longest word first: it usually leaves the fewest tracks to test.
    std::stable_sort(_utf8.begin(), _utf8.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<int> out;
    if (_utf8.empty()) {
        out.resize(std::size_t(count));
        std::iota(out.begin(), out.end(), 0);
        _lastTested = 0;
        _matches = std::move(out);
        return;
    }
    auto word = _utf8.begin();
    if (candidates) {
        _lastTested = int(candidates->size());
        out.reserve(candidates->size());
        for (const int i : *candidates) {
            if (_holds(i, *word)) out.push_back(i);
        }
    } else {
        // One pass over the whole buffer: from each hit on to the next key.
        _lastTested = count;
        const std::string_view text(_text.constData(), std::size_t(_text.size()));
        int track = 0;
        // With starts 0, 11 and 19, a hit at byte 13 moves on to track 1 and the search resumes at
        // 19, so a track with several hits is listed once and the order stays ascending.
        for (std::size_t at = text.find(*word); at != std::string_view::npos;) {
            while (_start[std::size_t(track) + 1] <= qsizetype(at)) ++track;
            out.push_back(track);
            at = text.find(*word, std::size_t(_start[std::size_t(track) + 1]));
        }
    }
    for (++word; word != _utf8.end(); ++word) {
        std::erase_if(out, [&](int i) { return !_holds(i, *word); });
    }
    _matches = std::move(out);
}

}  // namespace tovalin
