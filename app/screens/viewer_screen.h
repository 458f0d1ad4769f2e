#pragma once

#include "screens/sort_sheet.h"
#include "src/platform/scheduler.h"
#include "src/sort_spec.h"
#include "src/viewer/decode/picture_reader.h"
#include "src/viewer/video_overlay.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace tovalin {

class Library;
class MediaView;
class Pager;
class PictureLoader;
class TapDetector;
class TopBar;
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
// Lives on the UI thread and reads the library again on every `changed()`;
// the callbacks belong to the application state.
class ViewerScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const SortSpec&)> onSort;  // store and apply a new order
        std::function<void()> onChangeFolder;         // show the source picker
        std::function<void()> onOpenMusic;            // open the music screen (videos are paused first)
        std::function<void()> onShowFormats;          // push the supported-formats page
        std::function<void()> onShowLicences;         // push the licences page
    };

    static constexpr int kStepMs = 180;
    static constexpr int kMaxAnimatedLead = 2;  // pages ahead before a step jumps instead
    static constexpr int kNeighbourHoldMs = 40;  // neighbours' decodes wait this long after a key
    // The neighbour video is opened once the current one plays, or after this.
    static constexpr int kNeighbourVideoWaitMs = 1500;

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
    bool chromeVisible() const { return _chromeVisible; }
    bool zoomed() const { return _zoomed; }
    bool userNavigated() const { return _userNavigated; }
    std::optional<int> pendingTarget() const { return _pendingTarget; }
    ZoomController& zoomController() const { return *_zoom; }
    Pager* pager() const { return _pager; }
    SortSheet* sortSheet() const { return _sheet; }
    QMenu* menu() const { return _menu; }
    PictureLoader& pictureLoader() const { return *_loader; }
    // The page of the shown item, when it is built.
    MediaView* currentPage() const;

    // The coordinator the videos report to (the music hub's); before the
    // pool is first used. Without one the screen keeps a coordinator of its
    // own that sees no music. Not owned.
    void setVideoCoordinator(VideoMusicCoordinator* coordinator) { _coordinatorGiven = coordinator; }
    // The screen's players, made on first use and disposed with the screen.
    VideoPool& videoPool();
    VideoPool* videoPoolIfMade() const { return _pool.get(); }
    VideoOverlay* videoOverlay() const { return _overlay; }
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
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    void _observePointer(QEvent* event);
    bool _currentIsImage();
    QWidget* _buildPage(int index);
    std::optional<MediaItem> _currentItem() const;
    void _rebuildVideoOverlay();
    // The loader request of the page at `index`, when it is a photo opened by path.
    std::optional<PictureRequest> _requestAt(int index) const;
    void _updateHeading();
    void _holdNeighbours();
    void _preloadNeighbour();
    int _maxDim() const;
    QSize _deviceBox() const;

    Library& _library;
    Callbacks _callbacks;
    Scheduler& _scheduler;

    std::unique_ptr<PictureLoader> _loader;
    ZoomController* _zoom = nullptr;
    std::unique_ptr<TapDetector> _taps;

    QStackedWidget* _body = nullptr;
    Pager* _pager = nullptr;
    QWidget* _empty = nullptr;
    QWidget* _spinner = nullptr;
    QLabel* _emptyLabel = nullptr;
    QWidget* _accessCard = nullptr;
    bool _accessCardTree = false;
    TopBar* _topBar = nullptr;
    QToolButton* _prev = nullptr;
    QToolButton* _next = nullptr;
    QMenu* _menu = nullptr;
    QPointer<SortSheet> _sheet;

    VideoMusicCoordinator* _coordinatorGiven = nullptr;
    std::unique_ptr<VideoMusicCoordinator> _ownCoordinator;
    std::unique_ptr<VideoPool> _pool;
    QPointer<VideoOverlay> _overlay;
    const void* _overlaySlot = nullptr;

    int _currentIndex = 0;
    std::optional<qint64> _currentId;
    bool _chromeVisible = true;
    bool _zoomed = false;
    std::set<int> _activePointers;
    QPointF _doubleTapPosition;
    bool _userNavigated = false;
    bool _programmaticJump = false;
    std::optional<int> _pendingTarget;
    QString _headingKey;  // the decode of the page a step is heading for
    Scheduler::TimerId _holdTimer = 0;
    // The neighbour video to open once the current video plays.
    std::optional<QString> _neighbourVideo;
    Scheduler::TimerId _neighbourTimer = 0;
    bool _contentReady = false;
    bool _seenActive = false;
    bool _wentInactive = false;

    // The last pointer event seen, so that one event delivered to a page and
    // then to its parents is observed once.
    struct SeenEvent {
        int type = 0;
        quint64 timestamp = 0;
        QPointF global;
    } _seen;
};

}  // namespace tovalin
