#pragma once

#include "screens/music/music_overlay.h"

#include <functional>

namespace tovalin {

class MusicLibrary;

// The sheet listing the music folders: each with its name, its full path and
// a button that takes it off the list (the files stay where they are), and a
// last row that adds another folder. Owner thread: UI.
class MusicFoldersSheet : public MusicOverlay {
    Q_OBJECT
public:
    MusicFoldersSheet(MusicLibrary& library, std::function<void()> addFolder, QWidget* host);

private:
    void _rebuild();

    MusicLibrary& _library;
    std::function<void()> _addFolder;
    QWidget* _rows = nullptr;
};

}  // namespace tovalin
