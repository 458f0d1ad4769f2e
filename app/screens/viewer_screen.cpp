/*
 * Ties the library, the pager and the floating controls to one current item, held both as an id
 * and as an index. Library changes arrive in `_follow` and page turns in `_onPageChanged`; both
 * update the current item, then run `_rebuild` and `_afterSettle`, so that the pages, controls,
 * tools and prefetching agree on it. Steps whose animation is still running are tracked in
 * `_pendingTarget`. Pages share one picture loader, one zoom controller and one video pool, which
 * is created on first use and destroyed after the pages.
 */
#include "screens/viewer_screen.h"

#include "screens/overview_screen.h"
#include "screens/sort_sheet.h"
#include "screens/viewer_chrome.h"
#include "src/formats.h"
#include "src/library.h"
#include "src/platform/ui_thread.h"
#include "src/ui/spinner.h"
#include "src/video_music/video_music_coordinator.h"
#include "src/viewer/access_card.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/media_view.h"
#include "src/viewer/neighbour_prefetch.h"
#include "src/viewer/pager.h"
#include "src/viewer/playback_handle.h"
#include "src/viewer/top_bar.h"
#include "src/viewer/pointer_tracker.h"
#include "src/viewer/video_overlay.h"
#include "src/viewer/video_pool.h"
#include "src/viewer/zoom.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace tovalin {
// Parts are made in the order they need each other: the pager before its pointer tracker, the
// chrome before the tools, and all of them before the first `_rebuild`. `library` must outlive the
// screen, whose destructor still disconnects from it.
ViewerScreen::ViewerScreen(Library& library, Callbacks callbacks, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), _library(library), _callbacks(std::move(callbacks)), _scheduler(scheduler) {
    setObjectName(QStringLiteral("viewer"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    // The budget follows the largest picture the screen can ask for.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 1920 is used in place of a measured size.
    const int screenDim = screen ? MediaView::maxDimFor(screen->size(), screen->devicePixelRatio()) : 1920;
    _loader = std::make_unique<PictureLoader>(PictureLoader::budgetFor(screenDim), _scheduler);
    _zoom = new ZoomController(this);

    _body = new QStackedWidget(this);
    // The pager gets functions rather than a copy of the list, so the count, the ids and the pages
    // come from the library as it is at the moment of asking.
    _pager = new Pager(_scheduler,
                       {[this] { return int(_library.ids().size()); },
                        [this](int i) { return _library.ids().at(i); }, [this](int i) { return _buildPage(i); }},
                       _body);
    _body->addWidget(_pager);
    // A double tap arrives in two parts: one callback stores the position, the other acts on it in
    // `_onDoubleTap`. A single tap toggles the controls.
    _pointers = new PointerTracker(_pager, this, _scheduler,
                                   {[this](QPointF) { toggleChrome(); }, [this](QPointF p) { _doubleTapPosition = p; },
                                    [this] { _onDoubleTap(); }},
                                   [this] { _updateLock(); });

    _empty = new QWidget(_body);
    auto* emptyCol = new QVBoxLayout(_empty);
    emptyCol->addStretch(1);
    // Stroke width 2, in a 36-pixel square.
    _spinner = new Spinner({270, 32, QColor(168, 210, 230)}, _empty);
    _spinner->setFixedSize(36, 36);
    emptyCol->addWidget(_spinner, 0, Qt::AlignHCenter);
    emptyCol->addSpacing(16);
    _emptyLabel = new QLabel(_empty);
    _emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    _emptyLabel->setAlignment(Qt::AlignCenter);
    _emptyLabel->setWordWrap(true);
    QFont ef = _emptyLabel->font();
    ef.setPixelSize(18);
    _emptyLabel->setFont(ef);
    _emptyLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));
    emptyCol->addWidget(_emptyLabel);
    emptyCol->addStretch(1);
    _body->addWidget(_empty);

    // Made after `_body`, because later siblings are stacked above earlier ones.
    _chrome = new ViewerChrome(this, {[this](int d) { step(d); }, [this] { openSortSheet(); },
                                      [this](const QString& value) { _onMenu(value); }});
    _tools = new ViewerTools(*this, _library, *_chrome, _scheduler, _callbacks.tools);
    // The last two functions differ: the first returns the pool only if it exists, the second
    // creates it when needed.
    _prefetch = std::make_unique<NeighbourPrefetch>(
        *_loader, _scheduler,
        NeighbourPrefetch::Delegate{[this] { return int(_library.ids().size()); },
                                    [this](int i) { return _library.item(_library.ids().at(i)); },
                                    [this] { return _maxDim(); }, [this] { return _deviceBox(); },
                                    [this] { return _pool.get(); }, [this]() -> VideoPool& { return videoPool(); }});

    connect(&_library, &Library::changed, this, &ViewerScreen::_follow);
    connect(_pager, &Pager::pageChanged, this, &ViewerScreen::_onPageChanged);
    connect(_zoom, &ZoomController::changed, this, [this] {
        // The controller can report many changes during one gesture. Only crossing between zoomed
        // and not zoomed matters here, and the flag is flipped first because `_rebuild` derives
        // the paging lock from it.
        if (isZoomed(*_zoom) == _zoomed) return;
        _zoomed = !_zoomed;
        _rebuild();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            // Inactive states before the first activation do not count, so starting the program is
            // not taken for a return to it. After that, each return to the active state calls
            // `onResumed` once, even if several inactive states came between.
            _wentInactive = _seenActive;
            return;
        }
        const bool resumed = _wentInactive;
        _seenActive = true;
        _wentInactive = false;
        if (resumed) _library.onResumed();
    });

    // Nothing is loaded until the library's first notification.
    _rebuild();
}

ViewerScreen::~ViewerScreen() {
    // Goes first, because its functions reach into the library, the pager and the pool that are
    // taken apart below.
    _prefetch.reset();
    disconnect(&_library, nullptr, this, nullptr);
    // The pages and the overlay use the pool: they go first, then the pool
    // leaves the current video and disposes its players.
    delete _overlay;
    // The pager is a child of `_body`. A page change emitted while it is being destroyed would
    // otherwise run `_onPageChanged` on a screen that is half gone.
    disconnect(_pager, nullptr, this, nullptr);
    delete _body;
    _body = nullptr;
    _pool.reset();
}

// Creates the pool on the first call. A given coordinator is preferred and is looked up only at
// that moment; otherwise the screen makes and owns one.
VideoPool& ViewerScreen::videoPool() {
    if (!_pool) {
        VideoMusicCoordinator* coordinator = _coordinatorGiven;
        if (!coordinator) {
            _ownCoordinator = std::make_unique<VideoMusicCoordinator>([] { return false; }, _scheduler);
            coordinator = _ownCoordinator.get();
        }
        _pool = std::make_unique<VideoPool>(*coordinator);
        connect(_pool.get(), &VideoPool::started, this, [this](const QString& path) {
            const std::optional<MediaItem> current = _currentItem();
            // Only the start of the current video opens the neighbour's, so the video on screen
            // gets going first. Starts of other paths are ignored.
            if (current && current->path == path) _prefetch->openNeighbourVideo();
        });
    }
    return *_pool;
}

std::optional<MediaItem> ViewerScreen::_currentItem() const {
    const QList<qint64>& ids = _library.ids();
    if (ids.isEmpty()) return std::nullopt;
    // The index is clamped because the list may have shrunk since it was set. The result is also
    // empty when the library cannot supply the item.
    return _library.item(ids.at(std::clamp(_currentIndex, 0, int(ids.size()) - 1)));
}

// --- following the library -------------------------------------------------

void ViewerScreen::_follow() {
    const QList<qint64>& ids = _library.ids();
    // Comes before any jump, so that the pager knows the new list when `_setIndex` sends it to a
    // page.
    _pager->refresh();
    if (ids.isEmpty()) {
        _currentId.reset();
        _currentIndex = 0;
    } else {
        int target = 0;
        // Until the user has moved, the view stays on the first item, whatever a scan or a new
        // order puts there. Afterwards it follows the id: an item that moves from index 3 to 7
        // takes the view to 7. If the item is gone, the old index is kept within the list, so
        // index 9 in a list cut to 5 becomes 4.
        if (_userNavigated) {
            const qsizetype at = _currentId ? ids.indexOf(*_currentId) : -1;
            target = at >= 0 ? int(at) : std::clamp(_currentIndex, 0, int(ids.size()) - 1);
        }
        _setIndex(target);
    }
    _rebuild();
    _afterSettle();
    // Something settled to show: the first photo's decode is under way, or a
    // card or the final empty text stands.
    const bool failed = !_library.walkDone() && !_library.scanning() && _library.error();
    if (!_contentReady && (!ids.isEmpty() || _library.needsAccess() || _library.walkDone() || failed)) {
        // Set before the signal, so a handler that leads back here cannot cause a second one. It
        // is not cleared here again.
        _contentReady = true;
        Q_EMIT contentReady();
    }
}

// Expects an index inside a list that is not empty. Id and index are compared separately: after a
// new sort the same item may sit elsewhere, which needs a jump but no new zoom, or another item
// may sit at the same index, which needs a new zoom but no jump.
void ViewerScreen::_setIndex(int index) {
    const qint64 id = _library.ids().at(index);
    const bool newItem = _currentId != id;
    _currentId = id;
    if (newItem) _tools->zoomForNewItem(_library.item(id));
    if (index == _currentIndex) return;
    _currentIndex = index;
    // The pager follows even while another body is shown, so that it is
    // on the right page whenever it comes back.
    _programmaticJump = true;
    _pager->jumpToPage(index);
    _programmaticJump = false;
}

void ViewerScreen::_onPageChanged(int page) {
    // `step` and `jumpTo` leave the flag down, so their page changes count as the user's. From
    // then on `_follow` holds on to the item instead of going back to the first.
    if (!_programmaticJump) _userNavigated = true;
    const QList<qint64>& ids = _library.ids();
    _currentIndex = page;
    if (ids.isEmpty())
        _currentId.reset();
    else
        _currentId = ids.at(std::clamp(page, 0, int(ids.size()) - 1));
    // Comes before `_rebuild`, which hands the shared zoom controller to the page that becomes
    // current.
    _tools->zoomForNewItem(_currentId ? _library.item(*_currentId) : std::nullopt);
    _rebuild();
    _afterSettle();
}

void ViewerScreen::_afterSettle() {
    // The pending target goes along because, while steps are queued, the settled page is not where
    // the user is heading.
    _prefetch->settled(_currentIndex, _pendingTarget);
    _tools->currentChanged();
}

// --- moving ----------------------------------------------------------------

void ViewerScreen::step(int d) {
    const int n = int(_library.ids().size());
    if (n == 0) return;
    _prefetch->holdBackground();
    // Counts from the pending target, so quick presses add up: on page 4 with an animation running
    // to 5, another +1 aims at 6, not at 5 again.
    const int from = std::clamp(_pendingTarget.value_or(_currentIndex), 0, n - 1);
    const int target = std::clamp(from + d, 0, n - 1);
    // At either end the clamped target equals the start, and a running animation is left to
    // finish.
    if (target == from) return;
    // A target too far ahead of the page on screen, or a step of more than one, is reached by a
    // jump, so that a held key does not build up a long animation.
    if (std::abs(target - _currentIndex) > kMaxAnimatedLead || std::abs(d) != 1) {
        // Cleared before the jump, so the end of an overtaken animation no longer matches and does
        // nothing.
        _pendingTarget.reset();
        _pager->jumpToPage(target);
        _prefetch->updateHeading(_currentIndex, _pendingTarget);
        return;
    }
    _pendingTarget = target;
    QPointer<ViewerScreen> self(this);
    _pager->animateToPage(target, kStepMs, QEasingCurve(QEasingCurve::OutCubic), [self, target] {
        // The callback may come after the screen is gone, or after a later step has set a new
        // target, which it must not clear.
        if (!self || self->_pendingTarget != target) return;
        self->_pendingTarget.reset();
        self->_prefetch->updateHeading(self->_currentIndex, self->_pendingTarget);
    });
    _prefetch->updateHeading(_currentIndex, _pendingTarget);
}

void ViewerScreen::jumpTo(int index) {
    const int n = int(_library.ids().size());
    if (n == 0) return;
    _prefetch->holdBackground();
    const bool wasPending = _pendingTarget.has_value();
    _pendingTarget.reset();
    index = std::clamp(index, 0, n - 1);
    // A jump to the current index is still needed while a step is pending, because the animation
    // is on its way to another page.
    if (index != _currentIndex || wasPending) _pager->jumpToPage(index);
    _prefetch->updateHeading(_currentIndex, _pendingTarget);
}

void ViewerScreen::toggleChrome() {
    // Only the flag changes here; `_rebuild` carries it to the controls and the video overlay.
    _chrome->toggle();
    _rebuild();
}

void ViewerScreen::toggleFullScreen() {
    QWidget* w = window();
    // Flips the full-screen bit alone, so a maximised window is still maximised when it leaves
    // full screen.
    w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
}

// --- input -----------------------------------------------------------------

void ViewerScreen::keyPressEvent(QKeyEvent* event) {
    const int n = int(_library.ids().size());
    // Any key stops a slideshow (F5 toggles it itself); the key still does
    // what it always does.
    if (event->key() != Qt::Key_F5) _tools->interrupt();
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown: step(+1); break;
    case Qt::Key_Left:
    case Qt::Key_PageUp: step(-1); break;
    case Qt::Key_Home: jumpTo(0); break;
    case Qt::Key_End:
        if (n > 0) jumpTo(n - 1);
        break;
    case Qt::Key_S: openSortSheet(); break;
    case Qt::Key_G: openOverview(); break;
    case Qt::Key_F:
        if (_callbacks.onShowFormats) _callbacks.onShowFormats();
        break;
    case Qt::Key_L:
        if (_callbacks.onShowLicences) _callbacks.onShowLicences();
        break;
    case Qt::Key_Space:
        // A photo, or a video whose player is not loaded yet, has no slot.
        if (const std::optional<MediaItem> item = _currentItem(); item && _pool) {
            if (VideoSlot* slot = _pool->slotFor(item->path)) (void)_pool->toggle(slot);
        }
        break;
    case Qt::Key_Escape: toggleChrome(); break;
    case Qt::Key_F11: toggleFullScreen(); break;
    default:
        // The tools see only keys that have no case above. A key they refuse is ignored, which
        // passes it on to the parent widget.
        if (_tools->handleKey(event)) break;
        event->ignore();
        return;
    }
    event->accept();
}

bool ViewerScreen::_currentIsImage() {
    const QList<qint64>& ids = _library.ids();
    if (ids.isEmpty()) return false;
    const std::optional<MediaItem> item = _library.item(ids.at(std::clamp(_currentIndex, 0, int(ids.size()) - 1)));
    // An item with no size does not count as an image. For the others the kind is detected from
    // the name alone.
    if (!item || item->size <= 0) return false;
    const std::optional<Detected> d = detect(item->name);
    return d && d->kind == MediaKind::image;
}

void ViewerScreen::_onDoubleTap() {
    // A photo that failed to open shows a card: zooming it would only lock paging.
    const MediaView* page = currentPage();
    if (page && !page->showsPicture()) return;
    // Videos do not react to a double tap. The tap position goes along with the screen's size, so
    // the zoom can be centred where the user tapped.
    if (_currentIsImage()) toggleZoom(*_zoom, _doubleTapPosition, QSizeF(size()));
}

// Paging is off while the picture is zoomed or a second pointer is down, so a pan or a pinch does
// not turn the page as well.
void ViewerScreen::_updateLock() { _pager->setScrollEnabled(!_zoomed && _pointers->pointersDown() <= 1); }

// --- sorting and the menu --------------------------------------------------

void ViewerScreen::openSortSheet() {
    // The pointer stays set while a sheet is open, which stops a second one; the closing callback
    // clears it.
    if (_sheet) return;
    QPointer<ViewerScreen> self(this);
    _sheet = new SortSheet(
        _library.sort(),
        [self](std::optional<SortSpec> result) {
            if (!self) return;
            self->_sheet = nullptr;  // it deletes itself later
            // Gives the keyboard back to the viewer, since the sheet took the focus when it
            // opened.
            self->setFocus();
            // Closing without a result, or applying the order already in use, does not call
            // `onSort`.
            if (result && !(*result == self->_library.sort()) && self->_callbacks.onSort)
                self->_callbacks.onSort(*result);
        },
        this, _callbacks.newSeed);
}

void ViewerScreen::_onMenu(const QString& value) {
    if (value == QLatin1String("overview")) {
        openOverview();
    } else if (value == QLatin1String("formats")) {
        if (_callbacks.onShowFormats) _callbacks.onShowFormats();
    } else if (value == QLatin1String("licences")) {
        if (_callbacks.onShowLicences) _callbacks.onShowLicences();
    } else if (value == QLatin1String("folder")) {
        if (_callbacks.onChangeFolder) _callbacks.onChangeFolder();
    } else if (value == QLatin1String("music")) {
        // Pauses before the callback, so a video does not play on behind the music screen.
        if (_pool) (void)_pool->pauseAll();
        if (_callbacks.onOpenMusic) _callbacks.onOpenMusic();
    } else {
        (void)_tools->menuChosen(value);
    }
}

// --- building --------------------------------------------------------------

QWidget* ViewerScreen::_buildPage(int index) {
    // The pager may ask for a page that is not current. Such a page is built without the zoom
    // controller and gets it from `_configurePages` when its turn comes.
    const qint64 id = _library.ids().at(index);
    const std::optional<MediaItem> item = _library.item(id);
    if (!item) {
        auto* blank = new QWidget;  // an item that cannot be read: an empty page
        blank->setObjectName(QStringLiteral("missing") + QString::number(id));
        return blank;
    }
    auto* view = new MediaView(*item, *_loader);
    _tools->pageBuilt(*view, *item);
    // Building a video page is one of the points that bring the pool into being; a photo page does
    // not ask for it.
    if (view->content() == MediaView::Content::video) view->setVideoPool(&videoPool());
    QPointer<Pager> pager(_pager);
    // Lets a page hand its drag back to the pager. The guarded pointer covers a drag that arrives
    // after the pager is gone.
    view->setPassDrag([pager](DragPhase phase, QPointF global, quint64 ms) {
        if (pager) pager->passDrag(phase, global, ms);
    });
    const bool current = _currentId == id;
    if (current)
        view->setCurrent(true, _zoom, [this](int d) { step(d); }, [this] { _rebuild(); });
    return view;
}

void ViewerScreen::_configurePages() {
    for (const auto& [key, page] : _pager->pages()) {
        auto* view = qobject_cast<MediaView*>(page.data());
        if (!view) continue;
        const bool current = _currentId == key;
        // Pages whose role is unchanged are skipped, so repeated rebuilds call `setCurrent` only
        // when a page becomes current or stops being so. The blank page for an unreadable item has
        // already failed the cast.
        if (current == view->isCurrent()) continue;
        if (current)
            view->setCurrent(true, _zoom, [this](int d) { step(d); }, [this] { _rebuild(); });
        else
            view->setCurrent(false, nullptr, {}, {});
    }
}

bool ViewerScreen::chromeVisible() const { return _chrome->visible(); }

QMenu* ViewerScreen::menu() const { return _chrome->menu(); }

MediaView* ViewerScreen::currentPage() const {
    // Null when there is no current item, when its page is not built, or when the page is the
    // blank one for an unreadable item.
    return _currentId ? qobject_cast<MediaView*>(_pager->pageFor(*_currentId)) : nullptr;
}

void ViewerScreen::_rebuild() {
    // The body is chosen first and the controls come last, since they are raised above it. Every
    // step accepts that nothing has changed, so this can run after any event.
    _rebuildBody();
    _configurePages();
    _updateLock();
    _rebuildChrome();
}

void ViewerScreen::_rebuildBody() {
    // Missing access goes before everything else, then an empty list, then the pager. The card is
    // kept between calls and replaced only when the kind of source changes.
    if (_library.needsAccess()) {
        const bool tree = _library.source().type == SourceType::saf;
        if (!_accessCard || _accessCardTree != tree) {
            // Deleted later, because this can run from inside a click on the card itself: its
            // buttons call the library, whose change signal leads back here.
            if (_accessCard) _accessCard->deleteLater();
            QPointer<ViewerScreen> self(this);
            _accessCard = new AccessCard(tree,
                                         {[self] {
                                              if (self) self->_library.requestAccess();
                                          },
                                          [self] {
                                              if (self) self->_library.retry();
                                          },
                                          [self] {
                                              if (self && self->_callbacks.onChangeFolder)
                                                  self->_callbacks.onChangeFolder();
                                          }},
                                         _body);
            _accessCardTree = tree;
            _body->addWidget(_accessCard);
        }
        _body->setCurrentWidget(_accessCard);
        return;
    }
    if (_accessCard) {
        // Taken out of the stack at once, since the deferred deletion would leave it there until
        // control returns to the event loop.
        _body->removeWidget(_accessCard);
        _accessCard->deleteLater();
        _accessCard = nullptr;
    }
    if (_library.ids().isEmpty()) {
        // A run that ended without a result will not finish its walk: its
        // error replaces the endless "Scanning…".
        const bool failed = !_library.walkDone() && !_library.scanning() && _library.error();
        // Spins only while a result can still come: not after a finished walk, and not after a
        // failed one.
        _spinner->setVisible(!_library.walkDone() && !failed);
        _emptyLabel->setText(failed ? *_library.error()
                             : _library.walkDone() ? QStringLiteral("No photos or videos found in this folder.")
                                                   : QStringLiteral("Scanning\u2026"));
        _body->setCurrentWidget(_empty);
        return;
    }
    _body->setCurrentWidget(_pager);
}

void ViewerScreen::_rebuildChrome() {
    // With a single item there is nowhere to step, so the arrows need at least two.
    _chrome->apply(!_library.needsAccess() && _library.ids().size() > 1);
    // Done before the early return, so that hiding the controls also removes the overlay, and
    // before `setLines`, which raises the bar and arrows above a new overlay.
    _rebuildVideoOverlay();
    if (!_chrome->visible()) return;
    const ChromeLines lines = chromeLines(_library, _currentIndex);
    _chrome->setLines(lines.position, lines.status);
    // The open sheet has to end up above the controls that were just raised.
    if (_sheet) _sheet->raise();
}

void ViewerScreen::_rebuildVideoOverlay() {
    // Shown over a current video whose player holds it; a new slot gets
    // fresh controls.
    VideoSlot* slot = nullptr;
    const std::optional<MediaItem> item = _currentItem();
    if (_chrome->visible() && !_library.needsAccess() && _pool && isVideoItem(item)) slot = _pool->slotFor(item->path);
    // Keeps the overlay while the slot is the same; otherwise every rebuild, such as one for scan
    // progress, would replace the controls under the user's hand.
    if (_overlay && _overlaySlot == slot) return;
    delete _overlay;
    _overlaySlot = slot;
    if (!slot) return;
    VideoPool* pool = _pool.get();
    // Captures the bare pool and slot pointers, so the overlay must not outlive the pool; the
    // destructor deletes them in that order.
    auto* handle = PlaybackHandle::of(slot->player.get(), [pool, slot] { (void)pool->toggle(slot); });
    _overlay = new VideoOverlay(handle, *pool, this);
    _overlay->setGeometry(rect());
    _overlay->show();
    _overlay->raise();
}

void ViewerScreen::_layoutChrome() {
    _body->setGeometry(rect());
    if (_overlay) _overlay->setGeometry(rect());
    _chrome->layout(size());
    _tools->layout(size(), _chrome->visible() ? TopBar::kHeight : 0);
}

void ViewerScreen::resizeEvent(QResizeEvent*) {
    _layoutChrome();
    // The overview covers the whole screen but exists only after its first opening.
    if (_overview) _overview->setGeometry(rect());
}

void ViewerScreen::showEvent(QShowEvent*) {
    // Places the controls before they are first seen, then takes the focus so that keys work
    // without a click.
    _layoutChrome();
    setFocus();
}

int ViewerScreen::_maxDim() const {
    // Measures the whole window, so the limit does not depend on how much of it the viewer fills.
    const QWidget* w = window();
    return MediaView::maxDimFor(w->size(), w->devicePixelRatioF());
}

QSize ViewerScreen::_deviceBox() const {
    const qreal dpr = devicePixelRatioF();
    // The pager's size in device pixels: 1280 by 720 at a ratio of 1.5 gives 1920 by 1080.
    return QSize(int(std::lround(_pager->width() * dpr)), int(std::lround(_pager->height() * dpr)));
}

// --- the overview grid ------------------------------------------------------

void ViewerScreen::openOverview() {
    assertOwnerThread(this);
    if (_library.ids().isEmpty()) return;
    if (_pool) (void)_pool->pauseAll();
    // Created at the first opening and then reused, since closing only hides it.
    if (!_overview) {
        QPointer<ViewerScreen> self(this);
        _overview = new OverviewScreen(_library,
                                       {[self](int index) {
                                            if (!self) return;
                                            // Closed first, so the focus is back on the viewer
                                            // before the jump changes the page.
                                            self->closeOverview();
                                            self->jumpTo(index);
                                        },
                                        [self] {
                                            if (self) self->closeOverview();
                                        }},
                                       _store, this);
        // The user's view-only turns are applied when painting: the cached
        // thumbnails are shared with other programs and stay upright by EXIF alone.
        _overview->setViewTurns([tools = QPointer<ViewerTools>(_tools)](const QString& path) {
            // Without the tools there are no turns to apply, so thumbnails are painted upright.
            return tools ? tools->turnsForPath(path) : 0;
        });
    }
    _overview->setGeometry(rect());
    _overview->show();
    _overview->raise();
    // Called last, when the grid already has its size and is shown, so that it can place the
    // current item.
    _overview->showAt(_currentIndex);
}

OverviewScreen* ViewerScreen::overview() const { return _overview.data(); }

void ViewerScreen::closeOverview() {
    assertOwnerThread(this);
    // When the overview is already closed this does nothing, so it does not take the focus from
    // another widget.
    if (!_overview || _overview->isHidden()) return;
    _overview->hide();
    setFocus();
}

}  // namespace tovalin
