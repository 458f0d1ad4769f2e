/*
 * Manages the root widget as a stack of pages, with the home screen at index 0 and pushed pages
 * above it. A change of source or a request for the picker ends in _rebuild(), which makes a new
 * picker or viewer and swaps it in beneath the pushed pages. Opening a source replaces the library
 * before the screens, and the old library is freed only after the screen built on it. The music
 * page comes later than the request when its hub is still being created.
 */
#include "tovalin_app.h"

#include "folder_picker.h"
#include "screens/music/music_bool_notifier.h"
#include "screens/music/music_screen.h"
#include "screens/licences_screen.h"
#include "screens/source_picker_screen.h"
#include "screens/supported_formats_screen.h"
#include "screens/viewer_screen.h"
#include "src/library.h"
#include "src/music/music_hub.h"
#include "src/platform/app_paths.h"
#include "src/platform/ui_thread.h"
#include "src/viewer/resume_store.h"
#include "src/viewer/view_rotation_store.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tovalin {
// The focus path and the picker message are set before the body runs, because _open() and
// _rebuild() read them. Without a source, firstContent() is emitted in here, before a caller can
// connect, so callers also need hasFirstContent().
TovalinApp::TovalinApp(Settings& settings, std::optional<MediaSource> initialSource, Options options,
                       QWidget* parent)
    : QWidget(parent), _settings(settings), _rotations(std::make_unique<ViewRotationStore>(appDataFolder())),
      _resume(std::make_unique<ResumeStore>(appDataFolder())), _focusPath(options.focusPath),
      _pickerMessage(options.pickerMessage) {
    setObjectName(QStringLiteral("tovalinApp"));
    _pages = new QStackedLayout(this);
    _pages->setStackingMode(QStackedLayout::StackOne);
    if (initialSource)
        _open(*initialSource);
    else
        _rebuild();
}

// Left to the base class, the child widgets would be deleted after the members, and so after
// _library.
TovalinApp::~TovalinApp() {
    // The screens use the library: they go first.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// The order matters: the new library is stored before _rebuild() builds a viewer on it, and open()
// comes last, so that the viewer and the focus watch are connected by then.
void TovalinApp::_open(const MediaSource& source) {
    // A folder opens where the user left it, unless a file was named.
    if (_focusPath.isEmpty()) _focusPath = _resume->lastShown(source.key()).value_or(QString());
    // The old library's worker is stopped before the new one starts.
    if (_library) _library->dispose();
    auto library = std::make_unique<Library>(source, _settings.sort());
    _settings.setLastSource(source);
    _source = source;
    _showPicker = false;
    _pickerMessage.clear();
    // The old library stays alive in `old` during _rebuild(). Deferred deletions run in the order
    // they are posted, so _rebuild() has to queue the old screen before the library is queued
    // below.
    std::unique_ptr<Library> old = std::exchange(_library, std::move(library));
    _rebuild();
    // The old screens are deleted later (this may run inside one of their
    // handlers); the old library goes after them.
    if (old) old.release()->deleteLater();
    _library->open();
}

// An empty `focusPath` makes _open() fall back to the place stored for this source.
void TovalinApp::openAt(const MediaSource& source, const QString& focusPath) {
    assertOwnerThread(this);
    _focusPath = focusPath;
    _open(source);
}

// The open library and _source stay as they are; _showPicker alone puts the picker in front of
// them.
void TovalinApp::showPickerMessage(const QString& message) {
    assertOwnerThread(this);
    _pickerMessage = message;
    _showPicker = true;
    _rebuild();
}

// The setting is saved even with no library open, since _open() passes it to the next one.
void TovalinApp::_setSort(const SortSpec& sort) {
    _settings.setSort(sort);
    if (_library) _library->setSort(sort);
}

void TovalinApp::changeFolder() {
    _showPicker = true;
    _rebuild();
}

void TovalinApp::_rebuild() {
    QWidget* home = nullptr;
    if (!_source || _showPicker) {
        auto* picker = new SourcePickerScreen(
            SourcePickerScreen::Callbacks{[this](const MediaSource& s) { _open(s); }, [this] { _openMusic(); }});
        picker->setMessage(_pickerMessage);
        home = picker;
        // The picker counts as content at once, while a viewer has to report contentReady first.
        _markFirstContent();
    } else {
        ViewerScreen::Callbacks callbacks;
        callbacks.onSort = [this](const SortSpec& sort) { _setSort(sort); };
        callbacks.onChangeFolder = [this] { changeFolder(); };
        callbacks.onOpenMusic = [this] { _openMusic(); };
        callbacks.onShowFormats = [this] { showFormats(); };
        callbacks.onShowLicences = [this] { showLicences(); };
        callbacks.tools.rotations = _rotations.get();
        callbacks.tools.resume = _resume.get();
        callbacks.tools.prefs = &_settings.store();
        auto* viewer = new ViewerScreen(*_library, std::move(callbacks));
        // Videos report to the program's one coordinator, so that they pause
        // and resume the music.
        viewer->setVideoCoordinator(&MusicHub::coexist());
        viewer->setSettingsStore(&_settings.store());
        home = viewer;
        _focusWhenIndexed(viewer);
        connect(viewer, &ViewerScreen::contentReady, this, &TovalinApp::_markFirstContent);
    }
    // With more than one page the current one is a pushed page. It is noted before the swap,
    // because removing the old home may change the current page.
    QWidget* top = _pages->count() > 1 ? _pages->currentWidget() : nullptr;
    if (_home) {
        _pages->removeWidget(_home);
        _home->hide();
        _home->deleteLater();
    }
    _pages->insertWidget(0, home);
    _home = home;
    // Pages pushed above the home screen (the music screen) stay on top.
    _pages->setCurrentWidget(top ? top : home);
    Q_EMIT changed();
}

void TovalinApp::_markFirstContent() {
    if (_firstContent) return;
    _firstContent = true;
    Q_EMIT firstContent();
}

void TovalinApp::pushPage(QWidget* page) {
    _pages->addWidget(page);
    _pages->setCurrentWidget(page);
    page->setFocus();
}

// Home stays at index 0, so with home and one page, removing the page leaves a count of 1 and
// shows index 0. The page is deleted later because the call can come from its own close handler.
void TovalinApp::popPage(QWidget* page) {
    _pages->removeWidget(page);
    page->deleteLater();
    _pages->setCurrentIndex(_pages->count() - 1);
}

int TovalinApp::pageCount() const { return _pages->count(); }

void TovalinApp::_focusWhenIndexed(ViewerScreen* viewer) {
    if (_focusPath.isEmpty() || !_library) return;
    Library* library = _library.get();
    // True means that watching can stop, for instance because the jump was made or the scan ended
    // without the file.
    auto tryFocus = [this, viewer, library] {
        if (_focusPath.isEmpty() || library != _library.get()) return true;
        const std::optional<qint64> id = library->idForPath(_focusPath);
        if (!id) return !library->scanning();  // give up once the scan is over
        // The viewer jumps by position, not by id. A file that has an id but is not in the list
        // yet waits for the next change.
        const qsizetype index = library->ids().indexOf(*id);
        if (index < 0) return false;
        viewer->jumpTo(static_cast<int>(index));
        return true;
    };
    // As a child of the viewer and the context of the connection, this object ends the watch when
    // the viewer goes, or earlier once tryFocus() is done.
    auto* watch = new QObject(viewer);
    connect(library, &Library::changed, watch, [this, watch, tryFocus] {
        if (!tryFocus()) return;
        _focusPath.clear();
        watch->deleteLater();
    });
}

void TovalinApp::showFormats() {
    // The wrapper exists before the screen, so the close callback passed to the screen's
    // constructor can name the page to pop.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SupportedFormatsScreen([this, page] { popPage(page); }, currentTargetOs(), page));
    pushPage(page);
}

void TovalinApp::showLicences() {
    auto* screen = new LicencesScreen;
    connect(screen, &LicencesScreen::closed, this, [this, screen] { popPage(screen); });
    pushPage(screen);
}

MusicFolderPick pickMusicFolder(QWidget* parent) {
    MusicFolderPick pick;
    pick.path = folderPicker().pickFolder(parent, QStringLiteral("Add"));
    return pick;
}

void TovalinApp::_openMusic() {
    // _musicPage covers a page already shown and _musicOpening a hub still being created, so
    // repeated requests give one page.
    if (_musicPage || _musicOpening) return;
    QFuture<MusicHub*> hub = MusicHub::instance();
    if (hub.isFinished()) {
        _showMusic(*hub.result());
        return;
    }
    // A watcher rather than a continuation: every caller shares the one
    // creation, and a future carries a single continuation.
    _musicOpening = true;
    auto* watcher = new QFutureWatcher<MusicHub*>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        _musicOpening = false;
        if (!_musicPage) _showMusic(*watcher->result());
    });
    // Set after connecting, so that a future finishing in between is not missed.
    watcher->setFuture(hub);
}

// The page is shown without waiting for the load; the screen gets the `ready` future instead. The
// notifier starts from the stored preference and writes each change back. It gets its parent late,
// because the screen's constructor already needs it.
void TovalinApp::_showMusic(MusicHub& hub) {
    QFuture<void> ready = hub.ensureLoaded();
    auto* keep = new BoolNotifier(MusicHub::keepMusicOverVideos());
    connect(keep, &BoolNotifier::changed, keep, [keep] { MusicHub::setKeepMusicOverVideos(keep->value()); });
    auto* screen = new MusicScreen(MusicScreen::Inputs{hub.musicSession(), hub.library(), *keep,
                                                       [this] { return pickMusicFolder(this); }, ready});
    // The notifier lives exactly as long as the page.
    keep->setParent(screen);
    connect(screen, &MusicScreen::closeRequested, this, [this, screen] {
        // A page lives on until its deferred deletion, so a second close request can still arrive;
        // it is ignored because _musicPage no longer points to this screen.
        if (_musicPage != screen) return;
        _musicPage = nullptr;
        popPage(screen);
    });
    _musicPage = screen;
    pushPage(screen);
}

}  // namespace tovalin
