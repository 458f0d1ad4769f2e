#pragma once

#include "src/music/music_track.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tovalin {

class MusicLibrary;
class MusicLibraryModel;
class MusicListView;
class MusicSession;

// The music screen's Music tab: the first-folder prompt, the scanning and
// nothing-found states, and the library list grouped by folder with its
// "Play all" and "Add all to queue" buttons, and the filter field: Ctrl+F or
// typing in the list goes to it, Escape clears it. While a filter is on, the
// buttons and a tapped row act on the tracks it shows, in their order.
// Owner thread: UI.
class MusicLibraryTab : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> addFolder;    // runs Add folder
        std::function<void()> showPlaying;  // selects the Now playing tab
    };

    MusicLibraryTab(MusicSession& session, MusicLibrary& library, Actions actions, QWidget* parent = nullptr);

    // Reads the library and the controller again.
    void refresh();

    MusicListView* list() const { return _list; }
    MusicLibraryModel* model() const { return _model; }
    QLineEdit* filter() const { return _filter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _rowClicked(int row);
    void _buttonClicked(int row);
    void _filterChanged();
    // What the buttons act on: the shown tracks while filtering.
    MusicTracks _actedOn() const;

    MusicSession& _session;
    MusicLibrary& _library;
    Actions _actions;
    QStackedWidget* _pages = nullptr;
    QWidget* _pickFirst = nullptr;
    QWidget* _nothing = nullptr;
    QProgressBar* _scanning = nullptr;
    QLabel* _empty = nullptr;
    QWidget* _listPage = nullptr;
    QPushButton* _playAll = nullptr;
    QProgressBar* _scanningSmall = nullptr;
    QLineEdit* _filter = nullptr;
    QLabel* _noMatch = nullptr;
    MusicListView* _list = nullptr;
    MusicLibraryModel* _model = nullptr;
};

}  // namespace tovalin
