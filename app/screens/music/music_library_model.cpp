#include "screens/music/music_library_model.h"

#include "src/ui/glyphs.h"
#include "screens/music/music_row_delegate.h"
#include "src/music/music_library.h"
#include "src/music/music_search.h"

namespace tovalin {
namespace {

// The directory part of a relative path: everything before its last
// separator of either kind.
QStringView directoryPart(const QString& relativePath) {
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
    _keys.clear();
    _keys.reserve(std::size_t(_tracks.size()));
    for (const MusicTrack& t : _tracks) _keys.push_back(searchKeyOf(t));
    _buildRows();
    endResetModel();
}

void MusicLibraryModel::setFilter(const QString& typed) {
    const QStringList words = searchWords(typed);
    if (words == _words) return;
    beginResetModel();
    _words = words;
    _buildRows();
    endResetModel();
    _findCurrent();
}

MusicTracks MusicLibraryModel::shownTracks() const {
    MusicTracks out;
    for (const Row& r : _rows) {
        if (r.folder < 0) out.append(_tracks.at(r.track));
    }
    return out;
}

void MusicLibraryModel::_buildRows() {
    _rows.clear();
    _folderTexts.clear();
    _rows.reserve(std::size_t(_tracks.size()) + 64);
    _playable = 0;
    QStringView lastDirectory;
    bool first = true;
    const bool filtering = !_words.isEmpty();
    for (int i = 0; i < _tracks.size(); ++i) {
        if (filtering && !searchMatches(_keys[std::size_t(i)], _words)) continue;
        const MusicTrack& t = _tracks.at(i);
        const QStringView directory = directoryPart(t.relativePath);
        if (first || directory != lastDirectory) {
            _rows.push_back(Row{i, int(_folderTexts.size())});
            _folderTexts.append(folderText(t.relativePath));
            lastDirectory = directory;
            first = false;
        }
        _rows.push_back(Row{i});
        if (t.playable()) ++_playable;
    }
    _currentRow = -1;
}

void MusicLibraryModel::refresh(const QString& currentId) {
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
        for (std::size_t r = 0; r < _rows.size(); ++r) {
            if (_rows[r].folder < 0 && _tracks.at(_rows[r].track).id == currentId) {
                _currentRow = int(r);
                break;
            }
        }
    }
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
    case kRowSubtitleRole: return t.problem ? QStringLiteral("Can\u2019t play: ") + *t.problem : t.tagLine();
    case kRowLeadingGlyphRole: return int(current ? Glyph::speaker : Glyph::musicNote);
    case kRowLeadingAccentRole: return current;
    case kRowButtonGlyphRole: return int(Glyph::playlistAdd);
    case kRowButtonTipRole: return QStringLiteral("Add to queue");
    default: return {};
    }
}

}  // namespace tovalin
