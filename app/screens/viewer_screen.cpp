#include "screens/viewer_screen.h"

#include "screens/sort_sheet.h"
#include "src/formats.h"
#include "src/library.h"
#include "src/video_music/video_music_coordinator.h"
#include "src/viewer/access_card.h"
#include "src/ui/glyphs.h"
#include "src/viewer/media_view.h"
#include "src/viewer/pager.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/playback_handle.h"
#include "src/viewer/tap_detector.h"
#include "src/viewer/top_bar.h"
#include "src/viewer/video_overlay.h"
#include "src/viewer/video_pool.h"
#include "src/viewer/zoom.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace tovalin {
namespace {

const QString kSeparator = QStringLiteral("  \u00b7  ");

// A small indeterminate circular progress indicator (stroke width 2).
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(36, 36);
        _timer.setInterval(16);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            _angle = (_angle + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { _timer.start(); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(168, 210, 230), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(2, 2, width() - 4, height() - 4), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

QToolButton* arrowButton(const char* key, Glyph glyph, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setIcon(glyphIcon(glyph, QColor(255, 255, 255, 217)));
    b->setIconSize(QSize(64, 64));
    b->setFixedSize(80, 80);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 40px; background: rgba(0, 0, 0, 0.3); }"
                                    "QToolButton:hover { background: rgba(0, 0, 0, 0.45); }"
                                    "QToolButton:pressed { background: rgba(0, 0, 0, 0.6); }"));
    return b;
}

bool isPointerEvent(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return true;
    default:
        return false;
    }
}

constexpr int kMousePointer = -1;  // touch points use their own ids, which are never negative

}  // namespace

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
    const int screenDim = screen ? MediaView::maxDimFor(screen->size(), screen->devicePixelRatio()) : 1920;
    _loader = std::make_unique<PictureLoader>(PictureLoader::budgetFor(screenDim), _scheduler);
    _zoom = new ZoomController(this);
    _taps = std::make_unique<TapDetector>(
        _scheduler, TapDetector::Callbacks{[this](QPointF) { toggleChrome(); },
                                           [this](QPointF p) { _doubleTapPosition = p; },
                                           [this] { _onDoubleTap(); }});

    _body = new QStackedWidget(this);
    _pager = new Pager(_scheduler,
                       {[this] { return int(_library.ids().size()); },
                        [this](int i) { return _library.ids().at(i); }, [this](int i) { return _buildPage(i); }},
                       _body);
    _body->addWidget(_pager);

    _empty = new QWidget(_body);
    auto* emptyCol = new QVBoxLayout(_empty);
    emptyCol->addStretch(1);
    _spinner = new Spinner(_empty);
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

    _prev = arrowButton("prev", Glyph::chevronLeft, this);
    _next = arrowButton("next", Glyph::chevronRight, this);
    connect(_prev, &QToolButton::clicked, this, [this] { step(-1); });
    connect(_next, &QToolButton::clicked, this, [this] { step(+1); });

    _topBar = new TopBar(this);
    connect(_topBar->sortButton(), &QToolButton::clicked, this, &ViewerScreen::openSortSheet);
    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("viewerMenu"));
    const std::pair<QString, QString> entries[] = {{QStringLiteral("Music"), QStringLiteral("music")},
                                                   {QStringLiteral("Change folder"), QStringLiteral("folder")},
                                                   {QStringLiteral("Supported formats"), QStringLiteral("formats")},
                                                   {QStringLiteral("Licences"), QStringLiteral("licences")}};
    for (const auto& [text, value] : entries) {
        QAction* a = _menu->addAction(text);
        a->setData(value);
        connect(a, &QAction::triggered, this, [this, value] { _onMenu(value); });
    }
    connect(_topBar->menuButton(), &QToolButton::clicked, this, [this] {
        _menu->popup(_topBar->menuButton()->mapToGlobal(QPoint(0, _topBar->menuButton()->height())));
    });

    connect(&_library, &Library::changed, this, &ViewerScreen::_follow);
    connect(_pager, &Pager::pageChanged, this, &ViewerScreen::_onPageChanged);
    connect(_zoom, &ZoomController::changed, this, [this] {
        if (isZoomed(*_zoom) == _zoomed) return;
        _zoomed = !_zoomed;
        _rebuild();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            _wentInactive = _seenActive;
            return;
        }
        const bool resumed = _wentInactive;
        _seenActive = true;
        _wentInactive = false;
        if (resumed) _library.onResumed();
    });
    qApp->installEventFilter(this);

    // Nothing is loaded until the library's first notification.
    _rebuild();
}

ViewerScreen::~ViewerScreen() {
    if (_holdTimer) _scheduler.cancel(_holdTimer);
    if (_neighbourTimer) _scheduler.cancel(_neighbourTimer);
    qApp->removeEventFilter(this);
    disconnect(&_library, nullptr, this, nullptr);
    // The pages and the overlay use the pool: they go first, then the pool
    // leaves the current video and disposes its players.
    delete _overlay;
    disconnect(_pager, nullptr, this, nullptr);
    delete _body;
    _body = nullptr;
    _pool.reset();
}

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
            if (current && current->path == path) _preloadNeighbour();
        });
    }
    return *_pool;
}

void ViewerScreen::_preloadNeighbour() {
    if (_neighbourTimer) _scheduler.cancel(std::exchange(_neighbourTimer, 0));
    if (const std::optional<QString> path = std::exchange(_neighbourVideo, std::nullopt))
        (void)videoPool().acquire(*path, false);
}

std::optional<MediaItem> ViewerScreen::_currentItem() const {
    const QList<qint64>& ids = _library.ids();
    if (ids.isEmpty()) return std::nullopt;
    return _library.item(ids.at(std::clamp(_currentIndex, 0, int(ids.size()) - 1)));
}

namespace {
bool isVideo(const std::optional<MediaItem>& item) {
    if (!item) return false;
    const std::optional<Detected> d = detect(item->name);
    return d && d->kind == MediaKind::video;
}
}  // namespace

// --- following the library -------------------------------------------------

void ViewerScreen::_follow() {
    const QList<qint64>& ids = _library.ids();
    _pager->refresh();
    if (ids.isEmpty()) {
        _currentId.reset();
        _currentIndex = 0;
    } else {
        int target = 0;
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
        _contentReady = true;
        Q_EMIT contentReady();
    }
}

void ViewerScreen::_setIndex(int index) {
    const qint64 id = _library.ids().at(index);
    if (_currentId != id) _zoom->reset();
    _currentId = id;
    if (index == _currentIndex) return;
    _currentIndex = index;
    // The pager follows even while another body is shown, so that it is
    // on the right page whenever it comes back.
    _programmaticJump = true;
    _pager->jumpToPage(index);
    _programmaticJump = false;
}

void ViewerScreen::_onPageChanged(int page) {
    if (!_programmaticJump) _userNavigated = true;
    const QList<qint64>& ids = _library.ids();
    _currentIndex = page;
    _zoom->reset();
    if (ids.isEmpty())
        _currentId.reset();
    else
        _currentId = ids.at(std::clamp(page, 0, int(ids.size()) - 1));
    _rebuild();
    _afterSettle();
}

void ViewerScreen::_afterSettle() {
    const QList<qint64>& ids = _library.ids();
    if (ids.isEmpty()) return;
    const int n = int(ids.size());
    // A photo (or nothing) on screen silences every video; the first
    // neighbour (+1, then -1) that is a non-empty video is loaded, paused.
    const std::optional<MediaItem> current = _currentItem();
    if (!isVideo(current) && _pool) (void)_pool->pauseAll();
    _neighbourVideo.reset();
    if (_neighbourTimer) _scheduler.cancel(std::exchange(_neighbourTimer, 0));
    for (int i : {_currentIndex + 1, _currentIndex - 1}) {
        if (i < 0 || i >= n) continue;
        const std::optional<MediaItem> item = _library.item(ids.at(i));
        if (!isVideo(item) || item->size <= 0) continue;
        _neighbourVideo = item->path;
        break;
    }
    // A video on screen starts first: opening the neighbour at the same time
    // would take the cores its first frame needs. It waits for the current
    // video to play, or for the time-out when that never comes.
    const bool currentStarts = isVideo(current) && current->size > 0 &&
                               !(_pool && _pool->current() == current->path &&
                                 _pool->slotFor(current->path) && _pool->slotFor(current->path)->player->playing());
    if (_neighbourVideo && currentStarts)
        _neighbourTimer = _scheduler.after(kNeighbourVideoWaitMs, [this] {
            _neighbourTimer = 0;
            _preloadNeighbour();
        });
    else
        _preloadNeighbour();
    //
    // Photos: the neighbours (of the page a step is heading for) are decoded
    // now, so that stepping to them paints at once; prefetches for pages left
    // behind are dropped.
    const int maxDim = _maxDim();
    const QSize box = _deviceBox();
    QStringList keys;
    const int around = std::clamp(_pendingTarget.value_or(_currentIndex), 0, n - 1);
    for (int i : {around + 1, around - 1}) {
        if (i < 0 || i >= n) continue;
        const std::optional<MediaItem> item = _library.item(ids.at(i));
        if (!item) continue;
        if (std::optional<PictureRequest> r = MediaView::requestFor(*item, maxDim, box)) {
            keys << r->key();
            _loader->prefetch(*r);
        }
    }
    _loader->keepPrefetches(keys);
    _updateHeading();
}

std::optional<PictureRequest> ViewerScreen::_requestAt(int index) const {
    const QList<qint64>& ids = _library.ids();
    if (index < 0 || index >= ids.size()) return std::nullopt;
    const std::optional<MediaItem> item = _library.item(ids.at(index));
    if (!item) return std::nullopt;
    return MediaView::requestFor(*item, _maxDim(), _deviceBox());
}

void ViewerScreen::_updateHeading() {
    // The photo a step is heading for decodes before the one it leaves: by
    // the time the page under the animation turns current, its picture is
    // under way. Pages passed over give way to it.
    const std::optional<PictureRequest> current = _requestAt(_currentIndex);
    std::optional<PictureRequest> heading;
    if (_pendingTarget && *_pendingTarget != _currentIndex) heading = _requestAt(*_pendingTarget);
    const QString currentKey = current ? current->key() : QString();
    const QString headingKey = heading ? heading->key() : QString();
    if (heading) {
        (void)_loader->get(*heading, true);
        if (current) _loader->demote(currentKey);
    } else if (current) {
        (void)_loader->get(*current, true);
    }
    if (!_headingKey.isEmpty() && _headingKey != headingKey && _headingKey != currentKey)
        _loader->demote(_headingKey);
    _headingKey = headingKey;
}

void ViewerScreen::_holdNeighbours() {
    // Keys that come in a burst pass over pages whose neighbours are never
    // needed: background decodes wait until the keys pause. A single step
    // lets them start well within its animation, so that the next step finds
    // its photo ready.
    _loader->holdBackground(true);
    if (_holdTimer) _scheduler.cancel(_holdTimer);
    _holdTimer = _scheduler.after(kNeighbourHoldMs, [this] {
        _holdTimer = 0;
        _loader->holdBackground(false);
    });
}

// --- moving ----------------------------------------------------------------

void ViewerScreen::step(int d) {
    const int n = int(_library.ids().size());
    if (n == 0) return;
    _holdNeighbours();
    const int from = std::clamp(_pendingTarget.value_or(_currentIndex), 0, n - 1);
    const int target = std::clamp(from + d, 0, n - 1);
    if (target == from) return;
    if (std::abs(target - _currentIndex) > kMaxAnimatedLead || std::abs(d) != 1) {
        _pendingTarget.reset();
        _pager->jumpToPage(target);
        _updateHeading();
        return;
    }
    _pendingTarget = target;
    QPointer<ViewerScreen> self(this);
    _pager->animateToPage(target, kStepMs, QEasingCurve(QEasingCurve::OutCubic), [self, target] {
        if (!self || self->_pendingTarget != target) return;
        self->_pendingTarget.reset();
        self->_updateHeading();
    });
    _updateHeading();
}

void ViewerScreen::jumpTo(int index) {
    const int n = int(_library.ids().size());
    if (n == 0) return;
    _holdNeighbours();
    const bool wasPending = _pendingTarget.has_value();
    _pendingTarget.reset();
    index = std::clamp(index, 0, n - 1);
    if (index != _currentIndex || wasPending) _pager->jumpToPage(index);
    _updateHeading();
}

void ViewerScreen::toggleChrome() {
    _chromeVisible = !_chromeVisible;
    _rebuild();
}

void ViewerScreen::toggleFullScreen() {
    QWidget* w = window();
    w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
}

// --- input -----------------------------------------------------------------

void ViewerScreen::keyPressEvent(QKeyEvent* event) {
    const int n = int(_library.ids().size());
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
    default: event->ignore(); return;
    }
    event->accept();
}

bool ViewerScreen::eventFilter(QObject* watched, QEvent* event) {
    if (isPointerEvent(event->type()) && watched->isWidgetType() && _body->currentWidget() == _pager) {
        auto* w = static_cast<QWidget*>(watched);
        if ((w == _pager || _pager->isAncestorOf(w)) && w->window() == window()) _observePointer(event);
    }
    return false;
}

void ViewerScreen::_observePointer(QEvent* event) {
    auto* pe = static_cast<QPointerEvent*>(event);
    if (pe->points().isEmpty()) return;
    // One event climbs from a page to its parents while nobody takes it.
    const SeenEvent seen{int(event->type()), pe->timestamp(), pe->points().front().globalPosition()};
    if (seen.type == _seen.type && seen.timestamp == _seen.timestamp && seen.global == _seen.global) return;
    _seen = seen;

    const auto touch = QInputDevice::DeviceType::TouchScreen;
    if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate ||
        event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        for (const QEventPoint& pt : pe->points()) {
            if (pt.state() == QEventPoint::Pressed) _activePointers.insert(pt.id());
            if (pt.state() == QEventPoint::Released) _activePointers.erase(pt.id());
        }
        if (event->type() == QEvent::TouchCancel || event->type() == QEvent::TouchEnd)
            std::erase_if(_activePointers, [](int id) { return id != kMousePointer; });
        if (pe->points().size() > 1) {
            _taps->cancel();
        } else {
            const QEventPoint& pt = pe->points().front();
            const QPointF pos = mapFromGlobal(pt.globalPosition());
            if (pt.state() == QEventPoint::Pressed) _taps->down(pos);
            else if (pt.state() == QEventPoint::Released) _taps->up(pos);
            else _taps->move(pos);
        }
        _updateLock();
        return;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    // A mouse event made from a touch was seen as the touch.
    if (me->device() && me->device()->type() == touch) return;
    const QPointF pos = mapFromGlobal(me->globalPosition());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        _activePointers.insert(kMousePointer);
        if (me->button() == Qt::LeftButton) _taps->down(pos);
        _updateLock();
        break;
    case QEvent::MouseMove:
        if (me->buttons() & Qt::LeftButton) _taps->move(pos);
        break;
    case QEvent::MouseButtonRelease:
        if (me->buttons() == Qt::NoButton) _activePointers.erase(kMousePointer);
        if (me->button() == Qt::LeftButton) _taps->up(pos);
        _updateLock();
        break;
    default: break;
    }
}

bool ViewerScreen::_currentIsImage() {
    const QList<qint64>& ids = _library.ids();
    if (ids.isEmpty()) return false;
    const std::optional<MediaItem> item = _library.item(ids.at(std::clamp(_currentIndex, 0, int(ids.size()) - 1)));
    if (!item || item->size <= 0) return false;
    const std::optional<Detected> d = detect(item->name);
    return d && d->kind == MediaKind::image;
}

void ViewerScreen::_onDoubleTap() {
    // A photo that failed to open shows a card: zooming it would only lock paging.
    const MediaView* page = currentPage();
    if (page && !page->showsPicture()) return;
    if (_currentIsImage()) toggleZoom(*_zoom, _doubleTapPosition, QSizeF(size()));
}

void ViewerScreen::_updateLock() { _pager->setScrollEnabled(!_zoomed && _activePointers.size() <= 1); }

// --- sorting and the menu --------------------------------------------------

void ViewerScreen::openSortSheet() {
    if (_sheet) return;
    QPointer<ViewerScreen> self(this);
    _sheet = new SortSheet(
        _library.sort(),
        [self](std::optional<SortSpec> result) {
            if (!self) return;
            self->_sheet = nullptr;  // it deletes itself later
            self->setFocus();
            if (result && !(*result == self->_library.sort()) && self->_callbacks.onSort)
                self->_callbacks.onSort(*result);
        },
        this);
}

void ViewerScreen::_onMenu(const QString& value) {
    if (value == QLatin1String("formats")) {
        if (_callbacks.onShowFormats) _callbacks.onShowFormats();
    } else if (value == QLatin1String("licences")) {
        if (_callbacks.onShowLicences) _callbacks.onShowLicences();
    } else if (value == QLatin1String("folder")) {
        if (_callbacks.onChangeFolder) _callbacks.onChangeFolder();
    } else if (value == QLatin1String("music")) {
        if (_pool) (void)_pool->pauseAll();
        if (_callbacks.onOpenMusic) _callbacks.onOpenMusic();
    }
}

// --- building --------------------------------------------------------------

QWidget* ViewerScreen::_buildPage(int index) {
    const qint64 id = _library.ids().at(index);
    const std::optional<MediaItem> item = _library.item(id);
    if (!item) {
        auto* blank = new QWidget;  // an item that cannot be read: an empty page
        blank->setObjectName(QStringLiteral("missing") + QString::number(id));
        return blank;
    }
    auto* view = new MediaView(*item, *_loader);
    if (view->content() == MediaView::Content::video) view->setVideoPool(&videoPool());
    QPointer<Pager> pager(_pager);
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
        if (current == view->isCurrent()) continue;
        if (current)
            view->setCurrent(true, _zoom, [this](int d) { step(d); }, [this] { _rebuild(); });
        else
            view->setCurrent(false, nullptr, {}, {});
    }
}

MediaView* ViewerScreen::currentPage() const {
    return _currentId ? qobject_cast<MediaView*>(_pager->pageFor(*_currentId)) : nullptr;
}

void ViewerScreen::_rebuild() {
    _rebuildBody();
    _configurePages();
    _updateLock();
    _rebuildChrome();
}

void ViewerScreen::_rebuildBody() {
    if (_library.needsAccess()) {
        const bool tree = _library.source().type == SourceType::saf;
        if (!_accessCard || _accessCardTree != tree) {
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
        _body->removeWidget(_accessCard);
        _accessCard->deleteLater();
        _accessCard = nullptr;
    }
    if (_library.ids().isEmpty()) {
        // A run that ended without a result will not finish its walk: its
        // error replaces the endless "Scanning…".
        const bool failed = !_library.walkDone() && !_library.scanning() && _library.error();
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
    const QList<qint64>& ids = _library.ids();
    const int n = int(ids.size());
    const bool access = _library.needsAccess();
    _prev->setVisible(_chromeVisible && !access && n > 1);
    _next->setVisible(_chromeVisible && !access && n > 1);
    _topBar->setVisible(_chromeVisible);
    _rebuildVideoOverlay();
    if (!_chromeVisible) return;

    QString position;
    std::optional<MediaItem> item;
    if (n > 0) {
        const int i = std::clamp(_currentIndex, 0, n - 1);
        item = _library.item(ids.at(i));
        position = QStringLiteral("%1 / %2").arg(i + 1).arg(n) + kSeparator + (item ? item->name : QString());
    } else {
        position = _library.source().label;
    }
    QStringList parts;
    if (item && !item->folder.isEmpty()) parts << item->folder;
    if (_library.scanning())
        parts << QStringLiteral("Scanning\u2026 %1 found").arg(_library.found());
    else if (_library.readingDates())
        parts << QStringLiteral("Reading dates\u2026");
    _topBar->setLines(position, parts.join(kSeparator));
    _topBar->raise();
    _prev->raise();
    _next->raise();
    if (_sheet) _sheet->raise();
}

void ViewerScreen::_rebuildVideoOverlay() {
    // Shown over a current video whose player holds it; a new slot gets
    // fresh controls.
    VideoSlot* slot = nullptr;
    const std::optional<MediaItem> item = _currentItem();
    if (_chromeVisible && !_library.needsAccess() && _pool && isVideo(item)) slot = _pool->slotFor(item->path);
    if (_overlay && _overlaySlot == slot) return;
    delete _overlay;
    _overlaySlot = slot;
    if (!slot) return;
    VideoPool* pool = _pool.get();
    auto* handle = PlaybackHandle::of(slot->player.get(), [pool, slot] { (void)pool->toggle(slot); });
    _overlay = new VideoOverlay(handle, *pool, this);
    _overlay->setGeometry(rect());
    _overlay->show();
    _overlay->raise();
}

void ViewerScreen::_layoutChrome() {
    _body->setGeometry(rect());
    if (_overlay) _overlay->setGeometry(rect());
    _topBar->setGeometry(0, 0, width(), TopBar::kHeight);
    const int y = (height() - _prev->height()) / 2;
    _prev->move(4, y);
    _next->move(width() - 4 - _next->width(), y);
}

void ViewerScreen::resizeEvent(QResizeEvent*) { _layoutChrome(); }

void ViewerScreen::showEvent(QShowEvent*) {
    _layoutChrome();
    setFocus();
}

int ViewerScreen::_maxDim() const {
    const QWidget* w = window();
    return MediaView::maxDimFor(w->size(), w->devicePixelRatioF());
}

QSize ViewerScreen::_deviceBox() const {
    const qreal dpr = devicePixelRatioF();
    return QSize(int(std::lround(_pager->width() * dpr)), int(std::lround(_pager->height() * dpr)));
}

}  // namespace tovalin
