#pragma once

#include "screens/sort_sheet.h"
#include "screens/viewer_tools.h"
#include "src/platform/scheduler.h"
#include "src/sort_spec.h"
#include "src/viewer/decode/picture_reader.h"
#include "src/viewer/video_overlay.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QStackedWidget;

namespace tovalin {

class KeyValueStore;
class Library;
class MediaView;
class OverviewScreen;
class NeighbourPrefetch;
class Pager;
class PictureLoader;
class PointerTracker;
class ViewerChrome;
class VideoMusicCoordinator;
class VideoPool;
class ZoomController;
struct MediaItem;

// The program's main screen once a folder is open: the items of one Library
// full screen, one page each, in the library's order, on black.
//
// It keeps the first item in view while the library fills, then (once the
// user moved) the same item across reloads and re-sorts; steps with the
// keyboard, the arrows, drags and edge swipes; hides and shows its controls
// on a tap or Escape; zooms photos on a double tap; opens the sort sheet.
// After each settle it decodes the neighbouring photos ahead of time.
//
// The neighbours' prefetch, the pointers on the pager and the controls over
// the pages are units of their own; the screen ties them to the library.
//
// Owner thread: UI. It reads the library again on every `changed()`; the
// callbacks belong to the application state.
class ViewerScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const SortSpec&)> onSort;  // store and apply a new order
        std::function<void()> onChangeFolder;         // show the source picker
        std::function<void()> onOpenMusic;            // open the music screen (videos are paused first)
        std::function<void()> onShowFormats;          // push the supported-formats page
        std::function<void()> onShowLicences;         // push the licences page
        // Draws the seed of "Shuffle again" in the sort sheet; random when unset.
        std::function<std::int64_t()> newSeed;
        // Where the viewer's tools keep their state (memory only when unset).
        ViewerTools::Inputs tools;
    };

    static constexpr int kStepMs = 180;
    static constexpr int kMaxAnimatedLead = 2;  // pages ahead before a step jumps instead

    ViewerScreen(Library& library, Callbacks callbacks, Scheduler& scheduler = defaultScheduler(),
                 QWidget* parent = nullptr);
    ~ViewerScreen() override;

    // Stepping by one (keys, arrows, edge swipes) and jumping (Home, End).
    void step(int d);
    void jumpTo(int index);
    void openSortSheet();
    void toggleChrome();
    void toggleFullScreen();

    int currentIndex() const { return _currentIndex; }
    std::optional<qint64> currentId() const { return _currentId; }
    bool chromeVisible() const;
    bool zoomed() const { return _zoomed; }
    bool userNavigated() const { return _userNavigated; }
    std::optional<int> pendingTarget() const { return _pendingTarget; }
    ZoomController& zoomController() const { return *_zoom; }
    Pager* pager() const { return _pager; }
    SortSheet* sortSheet() const { return _sheet; }
    QMenu* menu() const;
    PictureLoader& pictureLoader() const { return *_loader; }
    // The page of the shown item, when it is built.
    MediaView* currentPage() const;
    // The information overlay, rotation, slideshow, zoom lock, clipboard and
    // the other tools beside paging.
    ViewerTools& tools() const { return *_tools; }

    // The coordinator the videos report to (the music hub's); before the
    // pool is first used. Without one the screen keeps a coordinator of its
    // own that sees no music. Not owned.
    void setVideoCoordinator(VideoMusicCoordinator* coordinator) { _coordinatorGiven = coordinator; }
    // The screen's players, made on first use and disposed with the screen.
    VideoPool& videoPool();
    VideoPool* videoPoolIfMade() const { return _pool.get(); }
    VideoOverlay* videoOverlay() const { return _overlay; }
    // The overview grid over the pager (G, menu "Overview"): opened at the
    // current item; it opens the pager at the item chosen there, or leaves
    // the pager where it was. Made on first use and kept while the screen
    // lives, so that it opens again at once.
    void openOverview();
    void closeOverview();
    OverviewScreen* overview() const;
    // Where the grid remembers its cell size; none keeps it for the session.
    void setSettingsStore(KeyValueStore* store) { _store = store; }

    // The library has said what to show: a photo under way, a card or the
    // final empty text (not just "Scanning…").
    bool hasContent() const { return _contentReady; }

Q_SIGNALS:
    // Once, when hasContent() turns true.
    void contentReady();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _follow();
    void _setIndex(int index);
    void _onPageChanged(int page);
    void _afterSettle();
    void _rebuild();
    void _rebuildBody();
    void _rebuildChrome();
    void _configurePages();
    void _updateLock();
    void _layoutChrome();
    void _onMenu(const QString& value);
    void _onDoubleTap();
    bool _currentIsImage();
    QWidget* _buildPage(int index);
    std::optional<MediaItem> _currentItem() const;
    void _rebuildVideoOverlay();
    int _maxDim() const;
    QSize _deviceBox() const;

    Library& _library;
    Callbacks _callbacks;
    Scheduler& _scheduler;

    std::unique_ptr<PictureLoader> _loader;
    ZoomController* _zoom = nullptr;
    std::unique_ptr<NeighbourPrefetch> _prefetch;

    QStackedWidget* _body = nullptr;
    Pager* _pager = nullptr;
    QWidget* _empty = nullptr;
    QWidget* _spinner = nullptr;
    QLabel* _emptyLabel = nullptr;
    QWidget* _accessCard = nullptr;
    bool _accessCardTree = false;
    PointerTracker* _pointers = nullptr;  // the pager's child
    ViewerChrome* _chrome = nullptr;
    ViewerTools* _tools = nullptr;  // the screen's child
    QPointer<SortSheet> _sheet;

    VideoMusicCoordinator* _coordinatorGiven = nullptr;
    std::unique_ptr<VideoMusicCoordinator> _ownCoordinator;
    std::unique_ptr<VideoPool> _pool;
    QPointer<VideoOverlay> _overlay;
    const void* _overlaySlot = nullptr;

    int _currentIndex = 0;
    std::optional<qint64> _currentId;
    bool _zoomed = false;
    QPointF _doubleTapPosition;
    bool _userNavigated = false;
    bool _programmaticJump = false;
    std::optional<int> _pendingTarget;
    bool _contentReady = false;
    bool _seenActive = false;
    bool _wentInactive = false;

    QPointer<OverviewScreen> _overview;
    KeyValueStore* _store = nullptr;
};

}  // namespace tovalin
