/*
 * Works in two stages so that typing stays cheap. _rebuild() runs when the library's list was
 * replaced and caches each track's folder id and playability; _buildRows() runs then and after a
 * filter change, turning the filter's matches into rows. _findCurrent() then marks the playing
 * track by a binary search, which relies on the rows staying in ascending track order. In a row, a
 * negative folder means a track row.
 */
#include "screens/music/music_library_model.h"

#include "src/ui/glyphs.h"
#include "screens/music/music_row_delegate.h"
#include "src/music/music_library.h"
#include "src/music/music_search.h"

#include <QHash>
#include <algorithm>

namespace tovalin {
namespace {

// The directory part of a relative path: everything before its last
// separator of either kind.
QStringView directoryPart(const QString& relativePath) {
    // The later of the two separators wins: in "Music\Live/a.mp3" they stand at 5 and 10, so the
    // cut is at 10. With neither, both searches give -1 and the result is empty. The view points
    // into the argument, which must outlive it.
    const qsizetype cut = std::max(relativePath.lastIndexOf(QLatin1Char('/')), relativePath.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QStringView() : QStringView(relativePath).left(cut);
}

}  // namespace

MusicLibraryModel::MusicLibraryModel(MusicLibrary& library, QObject* parent)
    : QAbstractListModel(parent), _library(library) {
    _rebuild();
}

QString MusicLibraryModel::folderText(const QString& relativePath) {
    QString text = directoryPart(relativePath).toString();
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text.replace(QLatin1Char('/'), QStringLiteral(" / "));
}

void MusicLibraryModel::_rebuild() {
    beginResetModel();
    _tracks = _library.tracks();
    // The remembered index belongs to the old list and must not be used on the new one.
    _currentTrack = -1;
    _folderOf.clear();
    _folderOf.reserve(std::size_t(_tracks.size()));
    _playableTrack.assign(std::size_t(_tracks.size()), false);
    _folderTexts.clear();
    // The keys are views into the paths held by _tracks, which stays unchanged while this local
    // table lives.
    QHash<QStringView, int> ids;
    QStringView last;
    for (const MusicTrack& t : _tracks) {
        // One id is added per track at the end of each turn, so the size so far is this track's
        // index.
        _playableTrack[_folderOf.size()] = t.playable();
        const QStringView directory = directoryPart(t.relativePath);
        // Neighbours in one folder skip the hash lookup. Tracks in folders A, A, B, A get the ids
        // 0, 0, 1, 0 with only two texts made.
        if (_folderOf.empty() || directory != last) {
            auto it = ids.constFind(directory);
            if (it == ids.constEnd()) {
                it = ids.insert(directory, int(_folderTexts.size()));
                _folderTexts.append(folderText(t.relativePath));
            }
            last = directory;
            _folderOf.push_back(*it);
        } else {
            _folderOf.push_back(_folderOf.back());
        }
    }
    _filter.setTracks(_tracks);
    _buildRows();
    endResetModel();
}

void MusicLibraryModel::setFilter(const QString& typed) {
    if (!_filter.setText(typed)) return;
    beginResetModel();
    _buildRows();
    endResetModel();
    // Marking comes after the reset has ended, because it may emit dataChanged() for rows that
    // views must already know.
    _findCurrent();
}

MusicTracks MusicLibraryModel::shownTracks() const {
    MusicTracks out;
    for (const Row& r : _rows) {
        // Folder rows also carry a track index, so without this test the first track of each group
        // would appear twice.
        if (r.folder < 0) out.append(_tracks.at(r.track));
    }
    return out;
}

// Must run inside a model reset, as it replaces every row. Matches 0, 1 and 4 in folders 0, 0 and
// 2 give five rows: folder 0, track 0, track 1, folder 2, track 4. The playable count covers only
// these matches.
void MusicLibraryModel::_buildRows() {
    const std::vector<int>& shown = _filter.matches();
    _rows.clear();
    _rows.reserve(shown.size() + 64);
    _playable = 0;
    int lastFolder = -1;
    for (const int i : shown) {
        const int folder = _folderOf[std::size_t(i)];
        if (folder != lastFolder) {
            _rows.push_back(Row{i, folder});
            lastFolder = folder;
        }
        _rows.push_back(Row{i});
        if (_playableTrack[std::size_t(i)]) ++_playable;
    }
    _currentRow = -1;
}

void MusicLibraryModel::refresh(const QString& currentId) {
    // Sharing is tested by storage, with no track compared. The answer is kept first because
    // _rebuild() makes the lists shared again, and a rebuild has lost the marked row even when the
    // id is the same.
    const bool rebuilt = !_library.tracks().isSharedWith(_tracks);
    if (rebuilt) _rebuild();
    if (!rebuilt && currentId == _currentId) return;
    _currentId = currentId;
    _findCurrent();
}

void MusicLibraryModel::_findCurrent() {
    const QString& currentId = _currentId;
    const int old = _currentRow;
    _currentRow = -1;
    if (!currentId.isEmpty()) {
        // The track is looked up once per list; rows go by ascending track,
        // each track's row after its folder's, so a filter's rows are searched.
        if (_currentTrack < 0 || _currentTrack >= _tracks.size() || _tracks.at(_currentTrack).id != currentId) {
            _currentTrack = -1;
            for (qsizetype i = 0; i < _tracks.size(); ++i) {
                if (_tracks.at(i).id == currentId) {
                    _currentTrack = int(i);
                    break;
                }
            }
        }
        // A folder row counts as before its own first track. With rows for folder 0, tracks 0 and
        // 1, folder 2 and track 4, a search for track 4 lands on the last row, not on the folder
        // row. A track hidden by the filter lands on a row of another track or at the end, and the
        // check below leaves nothing marked.
        const auto at = std::lower_bound(_rows.begin(), _rows.end(), _currentTrack, [](const Row& r, int track) {
            return r.track < track || (r.track == track && r.folder >= 0);
        });
        if (_currentTrack >= 0 && at != _rows.end() && at->track == _currentTrack) _currentRow = int(at - _rows.begin());
    }
    // Both the row that lost the mark and the one that gained it are repainted.
    if (old >= 0 && old < rowCount()) emit dataChanged(index(old), index(old));
    if (_currentRow >= 0) emit dataChanged(index(_currentRow), index(_currentRow));
}

int MusicLibraryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

const MusicTrack& MusicLibraryModel::trackAt(int row) const { return _tracks.at(_rows.at(std::size_t(row)).track); }

Qt::ItemFlags MusicLibraryModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Row& r = _rows.at(std::size_t(index.row()));
    // An unplayable track gets no flags and is therefore disabled; folder rows stay enabled.
    if (r.folder < 0 && !_tracks.at(r.track).playable()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

QVariant MusicLibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& r = _rows.at(std::size_t(index.row()));
    if (r.folder >= 0) {
        const QString& text = _folderTexts.at(r.folder);
        switch (role) {
        case Qt::DisplayRole: return text;
        case kRowKeyRole: return QStringLiteral("folder:") + text;
        case kRowLeadingGlyphRole: return int(Glyph::folder);
        case kRowButtonGlyphRole: return int(Glyph::playlistAdd);
        case kRowButtonTipRole: return QStringLiteral("Add this folder to the queue");
        case kRowHeaderRole: return true;
        default: return {};
        }
    }
    const MusicTrack& t = _tracks.at(r.track);
    const bool current = index.row() == _currentRow;
    switch (role) {
    case Qt::DisplayRole: return t.title;
    case kRowKeyRole: return QStringLiteral("track:") + t.id;
    // A track with a problem shows the reason in place of its tags.
    case kRowSubtitleRole: return t.problem ? QStringLiteral("Can\u2019t play: ") + *t.problem : t.tagLine();
    case kRowLeadingGlyphRole: return int(current ? Glyph::speaker : Glyph::musicNote);
    case kRowLeadingAccentRole: return current;
    case kRowButtonGlyphRole: return int(Glyph::playlistAdd);
    case kRowButtonTipRole: return QStringLiteral("Add to queue");
    default: return {};
    }
}

}  // namespace tovalin
