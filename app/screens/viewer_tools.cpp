/*
 * Carries out the viewer's commands on the item being shown: turning, information, slideshow, zoom
 * lock, copying, showing in the folder and the shortcuts page. Commands come in through handleKey
 * and menuChosen, and both end in the same tool methods. The screen reports its own moves through
 * currentChanged, pageBuilt, zoomForNewItem and layout. The tools look the item up in the library
 * by the screen's index when they run, so a reload or re-sort leaves no stale item behind.
 * Outcomes show up as notices, as overlays over the screen and as check marks that _syncMenu sends
 * to the chrome.
 */
#include "screens/viewer_tools.h"

#include "screens/shortcuts_screen.h"
#include "screens/viewer_chrome.h"
#include "screens/viewer_screen.h"
#include "src/formats.h"
#include "src/library.h"
#include "src/platform/file_manager.h"
#include "src/platform/key_value_store.h"
#include "src/platform/ui_thread.h"
#include "src/player/player.h"
#include "src/viewer/file_version.h"
#include "src/viewer/info_overlay.h"
#include "src/viewer/media_info.h"
#include "src/viewer/media_view.h"
#include "src/viewer/neighbour_prefetch.h"
#include "src/viewer/notice.h"
#include "src/viewer/resume_store.h"
#include "src/viewer/screen_wake.h"
#include "src/viewer/slideshow.h"
#include "src/viewer/video_pool.h"
#include "src/viewer/view_rotation_store.h"
#include "src/viewer/zoom.h"
#include "src/viewer/zoomable_image.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QtConcurrent/QtConcurrentRun>

namespace tovalin {
namespace {

// Decided from the name alone, without opening the file; a name that detect does not know counts
// as no image.
bool isImage(const MediaItem& item) {
    const std::optional<Detected> d = detect(item.name);
    return d && d->kind == MediaKind::image;
}

// The file at full resolution, upright by its EXIF orientation, then turned
// as the user turned its view. Null when Qt's reader cannot read it.
QImage readFullPicture(const QString& path, int turns) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // Turns are clockwise quarters, so 3 gives 270 degrees. A null image is passed on as it is,
    // for the caller to test.
    if (!image.isNull() && turns) image = image.transformed(QTransform().rotate(90.0 * turns));
    return image;
}

// Stops the slideshow on any click or touch inside the screen.
class ClickWatch : public QObject {
public:
    ClickWatch(QWidget* screen, std::function<void()> onClick)
        : QObject(screen), _screen(screen), _onClick(std::move(onClick)) {}

protected:
    // Installed on the application, the filter sees the events of every object, so the receiver
    // has to be checked: the cast drops objects that are not widgets, and the ancestor test drops
    // other windows' widgets.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::TouchBegin) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == _screen || _screen->isAncestorOf(w))) _onClick();
        }
        // The event is only observed, so the click that stops the slideshow still reaches its
        // target.
        return false;
    }

private:
    QWidget* _screen;
    std::function<void()> _onClick;
};

}  // namespace

ViewerTools::ViewerTools(ViewerScreen& screen, Library& library, ViewerChrome& chrome, Scheduler& scheduler,
                         Inputs inputs)
    : QObject(&screen), _screen(screen), _library(library), _chrome(chrome), _scheduler(scheduler),
      _inputs(std::move(inputs)) {
    // After these four lines _rotations and _resume point at a store, given or own, so the methods
    // below use them without a null check. The given ones are not owned.
    if (!_inputs.rotations) _ownRotations = std::make_unique<ViewRotationStore>(QString());
    if (!_inputs.resume) _ownResume = std::make_unique<ResumeStore>(QString());
    _rotations = _inputs.rotations ? _inputs.rotations : _ownRotations.get();
    _resume = _inputs.resume ? _inputs.resume : _ownResume.get();
    if (!_inputs.showInFolder) _inputs.showInFolder = [](const QString& path) { return showInFileManager(path); };

    _infoCache = std::make_unique<MediaInfoCache>();
    // _refreshInfo asks the cache and shows what it has at that moment; this signal runs it again
    // once more is known.
    connect(_infoCache.get(), &MediaInfoCache::ready, this, [this] { _refreshInfo(); });
    _info = new InfoOverlay(&screen);
    _info->hide();
    _notice = new Notice(&screen, scheduler);
    auto* badge = new QLabel(QStringLiteral("Zoom lock"), &screen);
    badge->setObjectName(QStringLiteral("zoomLockBadge"));
    badge->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 150); color: rgb(168, 210, 230);"
                                        "border-radius: 6px; padding: 4px 10px;"));
    // Clicks on the badge go through to the page under it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    badge->hide();
    _lockBadge = badge;

    _wake = std::make_unique<ScreenWake>();
    // The slideshow knows the screen only through these four functions: the item count, the
    // current index, whether an index is a video, and going to an index.
    _slideshow = std::make_unique<Slideshow>(
        Slideshow::Delegate{[this] { return int(_library.ids().size()); },
                            [this] { return _screen.pendingTarget().value_or(_screen.currentIndex()); },
                            [this](int i) {
                                // The library can shrink between the slideshow's choice of an
                                // index and this call, so the range is checked against the ids of
                                // now.
                                const QList<qint64>& ids = _library.ids();
                                if (i < 0 || i >= ids.size()) return false;
                                return isVideoItem(_library.item(ids.at(i)));
                            },
                            [this](int i) {
                                // While a step is still under way its target counts as the current
                                // place, as in the index function above. The next item is reached
                                // by a step; any other, such as 0 after the last one, by a jump.
                                const int from = _screen.pendingTarget().value_or(_screen.currentIndex());
                                if (i == from + 1)
                                    _screen.step(+1);
                                else
                                    _screen.jumpTo(i);
                            }},
        scheduler);
    // Owned by the screen, but it filters nothing until the slideshow runs.
    auto* clicks = new ClickWatch(&screen, [this] { interrupt(); });
    // The one place that reacts to the slideshow, whether a key, the menu, a click or the
    // slideshow itself changed it. Interval and loop changes come through here too, which is how
    // they get stored.
    connect(_slideshow.get(), &Slideshow::changed, this, [this, clicks] {
        _wake->setAwake(_slideshow->running());
        if (_slideshow->running())
            qApp->installEventFilter(clicks);
        else
            qApp->removeEventFilter(clicks);
        if (_inputs.prefs) {
            _inputs.prefs->setString(intervalKey(), QString::number(_slideshow->interval()));
            _inputs.prefs->setBool(loopKey(), _slideshow->loop());
        }
        if (_slideshow->running()) _watchVideo();
        _syncMenu();
    });

    if (_inputs.prefs) {
        _infoOn = _inputs.prefs->getBool(infoKey()).value_or(false);
        // Without the blocker, a change signal from setInterval would run the handler above, which
        // would store the default loop value over the saved one before the line after next reads
        // it.
        const QSignalBlocker quiet(_slideshow.get());
        // A missing or non-numeric setting arrives here as 0.
        _slideshow->setInterval(_inputs.prefs->getString(intervalKey()).value_or(QString()).toInt());
        _slideshow->setLoop(_inputs.prefs->getBool(loopKey()).value_or(false));
    }
    // While the lock is on, each zoom or pan becomes the new view to carry. An item that is no
    // image leaves an empty size, which zoomForNewItem never matches.
    connect(&_screen.zoomController(), &ZoomController::changed, this, [this] {
        if (!_zoomLock) return;
        const std::optional<MediaItem> item = _current();
        _lockedTransform = _screen.zoomController().transform();
        _lockedSize = item && isImage(*item) ? _uprightPixelSize(*item) : QSize();
    });
    // The signals were blocked while the settings were loaded, so the menu has to be brought up to
    // date by hand.
    _syncMenu();
}

// Connections made with this object as context would end only in the QObject destructor, after the
// members are gone. Cutting the video watches first keeps a late player signal from reaching a
// destroyed slideshow.
ViewerTools::~ViewerTools() {
    disconnect(_videoEnd);
    disconnect(_videoPosition);
    _slideshow.reset();
}

std::optional<MediaItem> ViewerTools::_current() const {
    const QList<qint64>& ids = _library.ids();
    if (ids.isEmpty()) return std::nullopt;
    // The screen's index can lag behind a library that has just shrunk: index 7 with 5 ids gives
    // the item at 4. The empty case must return earlier, because std::clamp needs a lower bound no
    // greater than the upper.
    return _library.item(ids.at(std::clamp(_screen.currentIndex(), 0, int(ids.size()) - 1)));
}

ShortcutsScreen* ViewerTools::shortcuts() const { return _shortcuts.data(); }

// A turn is looked up by path, size and modification time together. A file whose version can't be
// had counts as not turned.
int ViewerTools::turnsFor(const MediaItem& item) const {
    const std::optional<FileVersion> version = fileVersion(item.path);
    return version ? _rotations->quarterTurns(item.path, version->size, version->mtime) : 0;
}

int ViewerTools::turnsForPath(const QString& path) const {
    // Asking the store first spares the file lookup for paths that have no turn.
    if (!_rotations->mayHaveTurn(path)) return 0;
    const std::optional<FileVersion> version = fileVersion(path);
    return version ? _rotations->quarterTurns(path, version->size, version->mtime) : 0;
}

// --- input -------------------------------------------------------------------

bool ViewerTools::handleKey(QKeyEvent* event) {
    assertOwnerThread(this);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_R: rotate(shift ? -1 : +1); return true;
    case Qt::Key_I: toggleInfo(); return true;
    case Qt::Key_F5: toggleSlideshow(); return true;
    case Qt::Key_Z: toggleZoomLock(); return true;
    case Qt::Key_C:
        // C and E act only with Ctrl. A plain press is reported as not handled; Shift then chooses
        // the path instead of the picture.
        if (!ctrl) return false;
        shift ? copyPath() : copyPicture();
        return true;
    case Qt::Key_E:
        if (!ctrl) return false;
        showInFolder();
        return true;
    case Qt::Key_Delete: _deleteNotice(); return true;
    case Qt::Key_Question: showShortcuts(); return true;
    default: break;
    }
    // On some keyboard layouts the question mark arrives under another key code, so the typed text
    // is checked as well.
    if (event->text() == QLatin1String("?")) {
        showShortcuts();
        return true;
    }
    return false;
}

void ViewerTools::interrupt() {
    assertOwnerThread(this);
    _slideshow->stop();
}

// The values are the same identifiers that _syncMenu marks as checked; an unknown one returns
// false so that the caller can handle it.
bool ViewerTools::menuChosen(const QString& value) {
    assertOwnerThread(this);
    if (value == QLatin1String("info")) {
        toggleInfo();
    } else if (value == QLatin1String("rotateCw")) {
        rotate(+1);
    } else if (value == QLatin1String("rotateCcw")) {
        rotate(-1);
    } else if (value == QLatin1String("slideshow")) {
        toggleSlideshow();
    } else if (value.startsWith(QLatin1String("interval:"))) {
        // The prefix "interval:" is 9 characters long, so "interval:5" sets 5.
        _slideshow->setInterval(value.mid(9).toInt());
    } else if (value == QLatin1String("loop")) {
        _slideshow->setLoop(!_slideshow->loop());
    } else if (value == QLatin1String("zoomLock")) {
        toggleZoomLock();
    } else if (value == QLatin1String("copy")) {
        copyPicture();
    } else if (value == QLatin1String("copyPath")) {
        copyPath();
    } else if (value == QLatin1String("showInFolder")) {
        showInFolder();
    } else if (value == QLatin1String("shortcuts")) {
        showShortcuts();
    } else {
        return false;
    }
    return true;
}

// --- following the screen ------------------------------------------------------

void ViewerTools::currentChanged() {
    assertOwnerThread(this);
    const std::optional<MediaItem> item = _current();
    // Only a place the user went to is a place to come back to: the first
    // item shown while the folder opens is not.
    if (item && _screen.userNavigated()) _resume->setLastShown(_library.source().key(), item->path);
    _refreshInfo();
    // The watch is tied to one video's player, so it has to be set up again for the new item.
    if (_slideshow->running()) _watchVideo();
}

void ViewerTools::pageBuilt(MediaView& view, const MediaItem& item) {
    // Gives a newly built page its stored turn; rotate reaches only a page that already exists.
    if (isImage(item)) view.setQuarterTurns(turnsFor(item));
}

void ViewerTools::zoomForNewItem(const std::optional<MediaItem>& item) {
    ZoomController& zoom = _screen.zoomController();
    // Without the lock each new item starts from the reset zoom.
    if (!_zoomLock) return zoom.reset();
    const QSize size = item && isImage(*item) ? _uprightPixelSize(*item) : QSize();
    // Setting the zoom can run the changed handler, which rewrites _lockedTransform, so the view
    // to carry is copied out first.
    const QTransform carried = _lockedTransform;
    // The view is carried only between pictures of equal upright size: from 4000 x 3000 to another
    // 4000 x 3000 it stays, to 3000 x 4000 it is reset. Videos and unreadable files have an empty
    // size and reset too.
    if (!size.isEmpty() && size == _lockedSize)
        zoom.setTransform(carried);
    else
        zoom.reset();
    // The zoom's own notification ran before the screen moved to `item`.
    _lockedTransform = zoom.transform();
    _lockedSize = size;
}

QSize ViewerTools::_uprightPixelSize(const MediaItem& item) {
    auto it = _pixelSizes.constFind(item.path);
    QSize size;
    if (it != _pixelSizes.cend()) {
        size = *it;
    } else {
        // The header only: a fraction of a millisecond.
        QImageReader reader(item.path);
        size = reader.size();
        // The reader reports the size before the EXIF orientation. The Rotate90 bit is also part
        // of Rotate270 and of the two mirrored quarter turns, so this one test finds every
        // orientation that swaps the sides.
        if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90)) size.transpose();
        // Keeps the map bounded in a large folder; a dropped size is simply read again when next
        // needed.
        if (_pixelSizes.size() > 1000) _pixelSizes.clear();
        _pixelSizes.insert(item.path, size);
    }
    // The user's turn is applied after the cache, so turning a picture needs no change to its
    // entry. One or three quarters swap the sides, two do not.
    if (turnsFor(item) % 2) size.transpose();
    return size;
}

void ViewerTools::layout(QSize size, int top) {
    // Kept because _refreshInfo places the overlay at other times than a layout.
    _top = top;
    _notice->place();
    if (_info->isVisible()) _info->place(top);
    _lockBadge->adjustSize();
    // Right-aligned with a 12 pixel margin: a badge 90 wide on a screen 1280 wide starts at x =
    // 1178.
    _lockBadge->move(size.width() - _lockBadge->width() - 12, top + 12);
    if (_shortcuts) _shortcuts->setGeometry(QRect(QPoint(0, 0), size));
}

// --- the tools -------------------------------------------------------------------

void ViewerTools::rotate(int delta) {
    const std::optional<MediaItem> item = _current();
    if (!item) return;
    if (!isImage(*item)) {
        _notice->show(QStringLiteral("Only photos can be turned."));
        return;
    }
    // The turn is stored under the file's version, so a file that is gone can't be turned.
    const std::optional<FileVersion> version = fileVersion(item->path);
    if (!version) {
        _notice->show(QStringLiteral("%1 is no longer there.").arg(item->name));
        return;
    }
    const int turns = _rotations->rotate(item->path, version->size, version->mtime, delta);
    // The store returns the new total, not the step, and the page takes that total. With no page
    // built, pageBuilt applies it later.
    if (MediaView* page = _screen.currentPage()) page->setQuarterTurns(turns);
}

void ViewerTools::toggleInfo() {
    _infoOn = !_infoOn;
    if (_inputs.prefs) _inputs.prefs->setBool(infoKey(), _infoOn);
    _refreshInfo();
    _syncMenu();
}

// Runs on a change of item, on the toggle and whenever the cache has news, so it rebuilds all rows
// from the present state each time.
void ViewerTools::_refreshInfo() {
    const std::optional<MediaItem> item = _current();
    if (!_infoOn || !item) {
        _info->hide();
        return;
    }
    const QList<qint64>& ids = _library.ids();
    const int index = std::clamp(_screen.currentIndex(), 0, int(ids.size()) - 1);
    const bool video = isVideoItem(item);
    _infoCache->request(item->path, item->size, video);
    // The neighbours too, so that paging shows their fields at once.
    for (int d : {+1, -1}) {
        const int j = index + d;
        if (j < 0 || j >= ids.size()) continue;
        if (const std::optional<MediaItem> n = _library.item(ids.at(j))) _infoCache->request(n->path, n->size, isVideoItem(n));
    }
    std::optional<qint64> durationMs;
    // Uses only a pool that exists already, since videoPool() would create the players just to
    // show a duration. Without a known duration the value stays empty.
    if (VideoPool* pool = _screen.videoPoolIfMade(); video && pool) {
        if (VideoSlot* slot = pool->slotFor(item->path); slot && slot->player->duration().count() > 0)
            durationMs = slot->player->duration().count() / 1000;
    }
    _info->setRows(infoRows(*item, index, int(ids.size()), _infoCache->get(item->path, item->size), durationMs));
    _info->show();
    _info->place(_top);
}

void ViewerTools::toggleSlideshow() {
    if (_slideshow->running())
        _slideshow->stop();
    else
        _slideshow->start();
}

void ViewerTools::_watchVideo() {
    // Both old connections go first, so at most one video is watched, and calling this again for
    // the same item does not report its end twice.
    disconnect(_videoEnd);
    disconnect(_videoPosition);
    // A position left from the previous video would make the new one's start look like a jump
    // back.
    _lastPositionUs = 0;
    const std::optional<MediaItem> item = _current();
    VideoPool* pool = _screen.videoPoolIfMade();
    if (!_slideshow->running() || !item || !isVideoItem(item)) return;
    if (!pool) pool = &_screen.videoPool();
    VideoSlot* slot = pool->slotFor(item->path);
    if (!slot) {
        // Its player is still opening: watch from its first frame.
        _videoEnd = connect(pool, &VideoPool::started, this, [this](const QString&) { _watchVideo(); });
        return;
    }
    Player* player = slot->player.get();
    _videoEnd = connect(player, &Player::completedChanged, this, [this](bool completed) {
        if (completed) _slideshow->videoEnded();
    });
    // A looping video never completes: its position jumping back by more
    // than half the video marks the end of one play (a seek back needs a
    // click, which has stopped the slideshow already).
    _videoPosition = connect(player, &Player::positionChanged, this, [this, player](std::chrono::microseconds pos) {
        const qint64 us = pos.count();
        const qint64 duration = player->duration().count();
        // In a 60 s video, going from 59.8 s to 0.1 s is a drop of 59.7 s, more than 30 s, and
        // counts as an end. An unknown duration of 0 never does.
        const bool wrapped = duration > 0 && _lastPositionUs - us > duration / 2;
        _lastPositionUs = us;
        if (wrapped) _slideshow->videoEnded();
    });
}

void ViewerTools::toggleZoomLock() {
    _zoomLock = !_zoomLock;
    const std::optional<MediaItem> item = _current();
    // Switching on takes the present view as the one to carry. Switching off leaves the zoom alone
    // until zoomForNewItem resets it for the next item.
    _lockedTransform = _screen.zoomController().transform();
    _lockedSize = _zoomLock && item && isImage(*item) ? _uprightPixelSize(*item) : QSize();
    _lockBadge->setVisible(_zoomLock);
    _lockBadge->raise();
    _syncMenu();
}

void ViewerTools::copyPicture() {
    const std::optional<MediaItem> item = _current();
    if (!item) return;
    // A video has no single picture to copy, so its path is copied instead.
    if (!isImage(*item)) return copyPath();
    if (!QFileInfo::exists(item->path)) {
        _notice->show(QStringLiteral("Can't copy: %1 is no longer there.").arg(item->name));
        return;
    }
    const int turns = turnsFor(*item);
    const QString path = item->path;
    const QString name = item->name;
    // Reading at full resolution can take long, so it runs on a worker thread. The worker gets
    // copies of the path and the turns and touches neither this object nor the library; the
    // clipboard and the notice are left to the UI thread.
    continueOnUi(QtConcurrent::run([path, turns] { return readFullPicture(path, turns); }), this,
                 [this, path, name](const QImage& full) {
                     QImage image = full;
                     // Formats Qt's reader does not open: the picture on screen.
                     if (image.isNull()) {
                         MediaView* page = _screen.currentPage();
                         // The user may have paged on during the read, so the page's picture is
                         // taken only if it still shows the same path.
                         if (page && page->item().path == path && page->image())
                             image = page->image()->picture().image;
                     }
                     if (image.isNull()) {
                         _notice->show(QStringLiteral("Can't copy %1: it can't be read.").arg(name));
                         return;
                     }
                     QGuiApplication::clipboard()->setImage(image);
                     _notice->show(QStringLiteral("Picture copied."));
                 });
}

void ViewerTools::copyPath() {
    const std::optional<MediaItem> item = _current();
    if (!item) return;
    if (!item->path.startsWith(QLatin1String("content://")) && !QFileInfo::exists(item->path)) {
        _notice->show(QStringLiteral("Can't copy: %1 is no longer there.").arg(item->name));
        return;
    }
    // On Windows the slashes become backslashes, as other programs there expect.
    QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(item->path));
    _notice->show(QStringLiteral("Path copied."));
}

void ViewerTools::showInFolder() {
    const std::optional<MediaItem> item = _current();
    if (!item) return;
    if (!QFileInfo::exists(item->path)) {
        _notice->show(QStringLiteral("%1 is no longer there.").arg(item->name));
        return;
    }
    if (!_inputs.showInFolder(item->path)) _notice->show(QStringLiteral("Couldn't open the file manager."));
}

void ViewerTools::_deleteNotice() {
    if (!_current()) return;
    _notice->show(QStringLiteral("Tovalin Player never deletes files. Use your file manager to delete this one."),
                  QStringLiteral("Show in folder"), [this] { showInFolder(); });
}

void ViewerTools::showShortcuts() {
    // A second request while the page is open does nothing, so there is one at most.
    if (_shortcuts) return;
    QPointer<ViewerScreen> screen(&_screen);
    _shortcuts = new ShortcutsScreen(
        [this, screen] {
            // The callback may be running inside the page's own event handler, so deletion waits
            // for the event loop. Clearing the pointer at once lets the page be opened again and
            // keeps layout from touching the old one.
            if (_shortcuts) _shortcuts->deleteLater();
            _shortcuts = nullptr;
            // Hands the keyboard back to the viewer, whose keys would otherwise stay without a
            // receiver.
            if (screen) screen->setFocus();
        },
        &_screen);
    _shortcuts->setGeometry(_screen.rect());
    _shortcuts->show();
    _shortcuts->raise();
    _shortcuts->setFocus();
}

// Sends the whole state each time, so callers need not say what changed.
void ViewerTools::_syncMenu() {
    _chrome.setChecked(QStringLiteral("info"), _infoOn);
    _chrome.setChecked(QStringLiteral("slideshow"), _slideshow->running());
    _chrome.setChecked(QStringLiteral("interval:%1").arg(_slideshow->interval()), true);
    _chrome.setChecked(QStringLiteral("loop"), _slideshow->loop());
    _chrome.setChecked(QStringLiteral("zoomLock"), _zoomLock);
}

}  // namespace tovalin
