#pragma once

#include "screens/music/music_folder_pick.h"

#include <QFuture>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tovalin {

class BoolNotifier;
class MusicLibrary;
class MusicLibraryTab;
class MusicMiniBar;
class MusicNowTab;
class MusicQueueTab;
class MusicSession;
class MusicSnackBar;
class Scheduler;

// The music player's screen, a page above the source picker or the viewer:
// three tabs (Music: the library by folder; Queue: the play order; Now
// playing: cover, seek bar and transport), a mini player under the first two,
// a navigation bar, and a menu with "Keep music playing over videos". Every
// controller message shows as a snack bar.
//
// It keeps no state of the music: it reads the session, the controller, the
// backend and the library on every notification, and every 500 ms while music
// plays so that the seek bar and clock move. The player goes on after the
// screen is gone. UI thread only.
class MusicScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kRefreshMs = 500;
    enum Tab { music = 0, queue = 1, nowPlaying = 2 };

    struct Inputs {
        MusicSession& musicSession;
        MusicLibrary& library;
        // Whether music keeps playing over videos; the application writes
        // every change back to the setting.
        BoolNotifier& keepMusicSetting;
        std::function<MusicFolderPick()> pickFolder;
        // The hub's pending first load; when it brings back a saved queue the
        // screen moves to Now playing.
        QFuture<void> libraryReady;
        // None: the program's scheduler.
        Scheduler* scheduler = nullptr;
    };

    explicit MusicScreen(Inputs inputs, QWidget* parent = nullptr);
    ~MusicScreen() override;

    int tab() const { return _tab; }
    void selectTab(int tab);

    // Asks for a folder and adds it to the library.
    void addFolder();
    void openFoldersSheet();
    void openClearDialog();

    MusicLibraryTab* libraryTab() const { return _libraryTab; }
    MusicQueueTab* queueTab() const { return _queueTab; }
    MusicNowTab* nowTab() const { return _nowTab; }
    MusicSnackBar* snackBar() const { return _snackBar; }

signals:
    // The user asked to leave the screen (the back button or Escape).
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _makeTitleBar();
    QWidget* _makeNavigationBar();
    void _notified();
    void _redraw();
    void _placeSnackBar();

    MusicSession& _session;
    MusicLibrary& _library;
    BoolNotifier& _keepMusic;
    std::function<MusicFolderPick()> _pickFolder;
    Scheduler& _scheduler;

    int _tab = music;
    int _lastMessageSerial = 0;
    quint64 _refreshTimer = 0;

    QLabel* _title = nullptr;
    QToolButton* _addFolderAction = nullptr;
    QToolButton* _foldersAction = nullptr;
    QPushButton* _clearAction = nullptr;
    QAction* _keepOverVideos = nullptr;
    QAction* _levellingActions[3] = {};  // Off, Track, Album
    QStackedWidget* _body = nullptr;
    MusicLibraryTab* _libraryTab = nullptr;
    MusicQueueTab* _queueTab = nullptr;
    MusicNowTab* _nowTab = nullptr;
    MusicMiniBar* _miniBar = nullptr;
    QWidget* _navBar = nullptr;
    QToolButton* _navButtons[3] = {nullptr, nullptr, nullptr};
    MusicSnackBar* _snackBar = nullptr;
};

}  // namespace tovalin
