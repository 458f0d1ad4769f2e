#pragma once

#include "src/overview/overview_delegate.h"
#include "src/sort_spec.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QListView;

namespace tovalin {

class KeyValueStore;
class Library;
class OverviewModel;
class ThumbnailLoader;

// The overview: every item of the open library in a grid of square cells,
// in the library's order, over the same library the pager shows.
//
// The grid is a virtualised list view with uniform cells: only the rows on
// screen are read from the index and painted. Thumbnails are asked for the
// cells on screen first, then a screen ahead in the direction of the last
// scroll; those scrolled away are dropped. While the scan adds items the
// cells on screen stay where they are; after a re-sort the selected item is
// brought into view.
//
// Keys: arrows, Page Up/Down, Home/End move the selection; Enter (or a
// double click, or a tap) opens the pager at the selected item; G or Escape
// goes back; Ctrl+plus/minus and Ctrl+wheel step the cell size through
// kCellSizes, remembered in the key-value store when one is given.
//
// Owner thread: UI. It reads the library again on every `changed()`.
class OverviewScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(int index)> open;  // show the pager at `index`
        std::function<void()> back;           // back to the pager as it was
    };

    // The picture boxes of the second and last sizes (cell less the gaps) are
    // the shared cache's normal and large sizes, so thumbnails made by any
    // program are drawn as they are stored, with no resampling; the default
    // is the second.
    static constexpr int kCellSizes[] = {96, 134, 198, 262};
    static inline const QString kCellSizeKey = QStringLiteral("overviewCellSize");

    OverviewScreen(Library& library, Callbacks callbacks, KeyValueStore* store = nullptr,
                   QWidget* parent = nullptr);
    ~OverviewScreen() override;

    // Selects the item at `index` and scrolls it into view.
    void showAt(int index);
    // Steps the cell size by `d` places; kept within the sizes.
    void stepCellSize(int d);
    void setViewTurns(OverviewDelegate::ViewTurns turns);

    int currentIndex() const;
    int cellSize() const { return kCellSizes[_sizeStep]; }
    QListView* view() const { return _view; }
    ThumbnailLoader& loader() const { return *_loader; }
    OverviewDelegate& delegate() const { return *_delegate; }
    // The rows whose thumbnails were last asked for, in the order asked.
    const QList<int>& requestedRows() const { return _requestedRows; }
    // How many of them, from the first, are on screen.
    int requestedOnScreen() const { return _requestedOnScreen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _follow();
    void _noteKeep();
    void _requestVisible();
    void _requestLater();
    void _applyCellSize();
    bool _onKey(QKeyEvent* event);
    void _open(int row);

    Library& _library;
    Callbacks _callbacks;
    KeyValueStore* _store;
    std::unique_ptr<ThumbnailLoader> _loader;
    OverviewModel* _model = nullptr;
    OverviewDelegate* _delegate = nullptr;
    QListView* _view = nullptr;
    int _sizeStep = 1;
    SortSpec _sort;
    int _lastScroll = 0;
    int _heading = 1;  // +1 down, -1 up
    bool _requestQueued = false;
    QList<int> _requestedRows;
    int _requestedOnScreen = 0;
    QHash<QString, int> _rowOfPath;  // of the rows last asked for
    std::optional<int> _pressedRow;  // a touch press, opened on release
    struct Keep {
        std::optional<qint64> anchor;  // the top-left cell's item
        int anchorY = 0;               // and its top on screen
        std::optional<qint64> selected;
    };
    Keep _keep;                       // noted whenever the view moves
    std::optional<Keep> _unresolved;  // kept items not back in the list yet
};

}  // namespace tovalin
