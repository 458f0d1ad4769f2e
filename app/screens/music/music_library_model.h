#pragma once

#include "src/music/music_search.h"
#include "src/music/music_track.h"

#include <QAbstractListModel>
#include <QStringList>
#include <vector>

namespace tovalin {

class MusicLibrary;

// The library as one flat list: each track in library order, with a folder
// row in front of every track whose folder (the directory part of its
// relative path) differs from the one before. A filter keeps only the tracks
// whose title, artist, album or file name hold every typed word (case and
// accents ignored), and the folder rows above them. Rows are only indexed
// here; their texts are made when the view paints them. Owner thread: UI.
class MusicLibraryModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MusicLibraryModel(MusicLibrary& library, QObject* parent = nullptr);

    // Reads the library again: the rows are rebuilt only when a scan
    // replaced the tracks; `currentId` marks the playing track.
    void refresh(const QString& currentId);
    // Shows only the tracks that match `typed`; empty shows them all.
    void setFilter(const QString& typed);
    bool filtered() const { return _filter.active(); }
    // The tracks the list shows, in its order.
    MusicTracks shownTracks() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool isFolderRow(int row) const { return _rows.at(std::size_t(row)).folder >= 0; }
    // The track of a track row, or the first track under a folder row.
    const MusicTrack& trackAt(int row) const;
    int playableCount() const { return _playable; }

    // The directory part of a relative path with every separator shown as
    // " / " ("Music / Live" for "Music\Live\a.mp3").
    static QString folderText(const QString& relativePath);

private:
    struct Row {
        int track;       // index into the tracks
        int folder = -1; // index into _folderTexts for a folder row
    };
    void _rebuild();
    void _buildRows();
    void _findCurrent();

    MusicLibrary& _library;
    MusicTracks _tracks;  // shares the library's list; tells when a scan replaced it
    std::vector<Row> _rows;
    // Each track's folder text, by an id that is the same for equal texts:
    // made once per list, so that a keystroke only compares numbers.
    std::vector<int> _folderOf;
    std::vector<bool> _playableTrack;
    QStringList _folderTexts;
    MusicFilter _filter;
    int _playable = 0;
    QString _currentId;
    int _currentRow = -1;
    int _currentTrack = -1;  // the index of _currentId in _tracks, once looked up
};

}  // namespace tovalin
