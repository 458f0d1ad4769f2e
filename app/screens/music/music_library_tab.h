#pragma once

#include <QWidget>
#include <functional>

class QLabel;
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
// "Play all" and "Add all to queue" buttons. Owner thread: UI.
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

private:
    void _rowClicked(int row);
    void _buttonClicked(int row);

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
    MusicListView* _list = nullptr;
    MusicLibraryModel* _model = nullptr;
};

}  // namespace tovalin
