#pragma once

#include <QWidget>

namespace tovalin {

class Player;
class VideoView;

// Hands a window's video views from page to page, so that a page showing a
// video takes a view already set up rather than making its own: a new view
// sets up its framebuffer on first show, which on a software renderer costs
// tens of milliseconds of the UI thread at every page. A window keeps one
// view per player it shows at once, at most.
//
// The shelf is a hidden child of the window; views that no page shows wait
// on it, showing nothing. It goes with the window, and its views with it.
//
// UI thread only.
class VideoViewShelf final : public QWidget {
    Q_OBJECT
public:
    // A view showing `player`, made a child of `page` (hidden: the caller
    // places it): the one already showing `player` in `page`'s window, taken
    // from wherever it is, else one from the shelf, else a new one.
    static VideoView* lend(Player* player, QWidget* page);
    // Puts `view` back on its window's shelf, showing nothing. Safe while the
    // window goes: a view whose shelf is gone is left where it is.
    static void giveBack(VideoView* view);

private:
    explicit VideoViewShelf(QWidget* window);
    static VideoViewShelf* of(QWidget* window, bool make);
};

}  // namespace tovalin
