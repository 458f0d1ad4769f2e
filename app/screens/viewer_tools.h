#pragma once

#include "src/platform/scheduler.h"

#include "src/media_row.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace tovalin {

class InfoOverlay;
class KeyValueStore;
class Library;
class MediaInfoCache;
class MediaView;
class Notice;
class ResumeStore;
class ScreenWake;
class ShortcutsScreen;
class Slideshow;
class ViewRotationStore;
class ViewerChrome;
class ViewerScreen;

// The viewer's everyday tools beside paging: the information overlay, the
// view-only rotation, the slideshow, the zoom lock, the clipboard, Show in
// folder, the Delete notice, the keyboard shortcuts page, and remembering
// where the user left each folder. The screen hands it the keys its own key
// map does not name, the menu entries it does not handle, and tells it when
// the shown item changed.
//
// Owner thread: UI. Made by the screen, after its chrome; lives as long as it.
class ViewerTools : public QObject {
    Q_OBJECT
public:
    // Where the tools keep their state. A null store or preference store
    // keeps it in memory for the screen's life only.
    struct Inputs {
        ViewRotationStore* rotations = nullptr;
        ResumeStore* resume = nullptr;
        KeyValueStore* prefs = nullptr;
        // Opens the file manager at a file; the system's by default.
        std::function<bool(const QString&)> showInFolder;
    };

    // The preference keys in the shared store.
    static QString infoKey() { return QStringLiteral("viewer.infoOverlay"); }
    static QString intervalKey() { return QStringLiteral("viewer.slideshowInterval"); }
    static QString loopKey() { return QStringLiteral("viewer.slideshowLoop"); }

    ViewerTools(ViewerScreen& screen, Library& library, ViewerChrome& chrome, Scheduler& scheduler, Inputs inputs);
    ~ViewerTools() override;

    // A key the screen's own map does not name; false when it is not a tool's.
    bool handleKey(QKeyEvent* event);
    // Any key or click on the screen: stops a running slideshow.
    void interrupt();
    // A menu entry the screen does not handle itself; false when unknown.
    bool menuChosen(const QString& value);
    // The shown item changed (or the library did).
    void currentChanged();
    // The page for `item` was built: gives it its quarter turns.
    void pageBuilt(MediaView& view, const MediaItem& item);
    // The zoom for a newly shown item: carried over under the zoom lock when
    // the new photo has the same pixel size, else back to fitted.
    void zoomForNewItem(const std::optional<MediaItem>& item);
    void layout(QSize size, int top);

    void rotate(int delta);
    void toggleInfo();
    void toggleSlideshow();
    void toggleZoomLock();
    void copyPicture();
    void copyPath();
    void showInFolder();
    void showShortcuts();

    bool infoVisible() const { return _infoOn; }
    bool zoomLocked() const { return _zoomLock; }
    Slideshow& slideshow() const { return *_slideshow; }
    InfoOverlay* infoOverlay() const { return _info; }
    Notice& notice() const { return *_notice; }
    ShortcutsScreen* shortcuts() const;
    ViewRotationStore& rotations() const { return *_rotations; }
    // The zoom lock's indicator (key "zoomLockBadge").
    QWidget* zoomLockBadge() const { return _lockBadge; }
    // The quarter turns of the item's file as it is now on disk.
    int turnsFor(const MediaItem& item) const;
    // The same by path alone, for the overview's cells: asks the file system
    // only for files the store knows a turn for.
    int turnsForPath(const QString& path) const;

private:
    std::optional<MediaItem> _current() const;
    void _refreshInfo();
    void _watchVideo();
    void _syncMenu();
    QSize _uprightPixelSize(const MediaItem& item);
    void _deleteNotice();

    ViewerScreen& _screen;
    Library& _library;
    ViewerChrome& _chrome;
    Scheduler& _scheduler;
    Inputs _inputs;
    std::unique_ptr<ViewRotationStore> _ownRotations;
    std::unique_ptr<ResumeStore> _ownResume;
    ViewRotationStore* _rotations = nullptr;
    ResumeStore* _resume = nullptr;

    std::unique_ptr<MediaInfoCache> _infoCache;
    std::unique_ptr<Slideshow> _slideshow;
    std::unique_ptr<ScreenWake> _wake;
    InfoOverlay* _info = nullptr;
    Notice* _notice = nullptr;
    QWidget* _lockBadge = nullptr;
    QPointer<ShortcutsScreen> _shortcuts;
    bool _infoOn = false;
    bool _zoomLock = false;
    int _top = 0;

    // The zoom lock: the transform and the photo size it was made for.
    QTransform _lockedTransform;
    QSize _lockedSize;
    QHash<QString, QSize> _pixelSizes;

    // The slideshow's video: the player watched for its end.
    QMetaObject::Connection _videoEnd;
    QMetaObject::Connection _videoPosition;
    qint64 _lastPositionUs = 0;
};

}  // namespace tovalin
