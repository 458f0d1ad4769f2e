/*
 * Joins three tabs, a mini player, a navigation bar and a snack bar into the music page. What is
 * visible gets set in _redraw(), which reads the session, controller, library and setting afresh;
 * notifications, tab changes and a periodic timer all lead there. User actions call those shared
 * objects and leave the display to a later redraw. The constructor builds the widgets before it
 * connects signals and redraws, because _redraw() uses them without null checks.
 */
#include "screens/music/music_screen.h"

#include "screens/music/music_bool_notifier.h"
#include "screens/music/music_clear_dialog.h"
#include "screens/music/music_folders_sheet.h"
#include "src/ui/glyphs.h"
#include "screens/music/music_library_tab.h"
#include "screens/music/music_mini_bar.h"
#include "screens/music/music_now_tab.h"
#include "screens/music/music_queue_tab.h"
#include "screens/music/music_snack_bar.h"
#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "src/platform/scheduler.h"
#include "theme.h"
#include "src/platform/ui_thread.h"

#include <QAction>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovalin {
namespace {

// QColor::name() leaves out the alpha, so translucent colours need the rgba() form. The given
// alpha replaces the colour's own.
QString translucent(QColor c, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// The place markers follow the order of the arguments at the end: the third, s.primary, fills each
// %3, and the tenth, s.outlineVariant, fills each %10. A value inserted in the middle renumbers
// those after it. The # selectors match object names, so renaming a widget such as musicNavBar
// drops its style.
QString screenStyle(const ColorScheme& s) {
    auto n = [](const QColor& c) { return c.name(); };
    return QStringLiteral(
               "QToolButton { border: none; border-radius: 20px; padding: 8px; background: transparent; }"
               "QToolButton:hover { background: %1; }"
               "QToolButton[selected=\"true\"] { background: %2; }"
               "#nowPlayPause { background: %3; border-radius: 36px; }"
               "#nowPlayPause:hover { background: %4; }"
               "#musicNavBar { background: %5; }"
               "#musicNavBar QToolButton { border-radius: 16px; padding: 4px 12px; color: %6; }"
               "#musicNavBar QToolButton:checked { color: %7; font-weight: bold; background: %8; }"
               "#miniBar { background: %9; }"
               "QSlider::groove:horizontal { height: 4px; background: %10; border-radius: 2px; }"
               "QSlider::sub-page:horizontal { background: %3; border-radius: 2px; }"
               "QSlider::sub-page:horizontal:disabled { background: %10; }"
               "QSlider::handle:horizontal { background: %3; width: 16px; height: 16px; margin: -6px 0; "
               "border-radius: 8px; }"
               "QSlider::handle:horizontal:disabled { background: %10; }"
               "QProgressBar { background: %10; border: none; border-radius: 2px; }"
               "QProgressBar::chunk { background: %3; border-radius: 2px; }"
               "QListView { background: transparent; }")
        .arg(translucent(s.onSurface, 0.08), n(s.primaryContainer), n(s.primary), n(s.primary.lighter(110)),
             n(s.surfaceContainer), n(s.onSurfaceVariant), n(s.onSurface), n(s.primaryContainer),
             n(s.surfaceContainerHigh), n(s.outlineVariant));
}

// The icon's colour is read from the scheme once, at this call.
QToolButton* iconAction(QWidget* parent, const QString& key, Glyph glyph, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setToolTip(tip);
    b->setIcon(glyphIcon(glyph, appScheme().onSurface));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// The session, library, setting and scheduler are kept by reference and must outlive the screen. A
// null scheduler falls back to defaultScheduler(), and pickFolder may be empty, which addFolder()
// checks.
MusicScreen::MusicScreen(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      _session(inputs.musicSession),
      _library(inputs.library),
      _keepMusic(inputs.keepMusicSetting),
      _pickFolder(std::move(inputs.pickFolder)),
      _scheduler(inputs.scheduler ? *inputs.scheduler : defaultScheduler()) {
    setObjectName(QStringLiteral("musicScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    // A plain widget takes no keyboard focus by default; with this policy keyPressEvent() can
    // receive Escape.
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(screenStyle(appScheme()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_makeTitleBar());

    _body = new QStackedWidget(this);
    _libraryTab = new MusicLibraryTab(_session, _library,
                                      MusicLibraryTab::Actions{[this] { addFolder(); }, [this] { selectTab(nowPlaying); }},
                                      _body);
    _queueTab = new MusicQueueTab(_session, _body);
    _nowTab = new MusicNowTab(_session, _body);
    // Pages are added in the order of the Tab enum, because _redraw() passes _tab as the page
    // index.
    _body->addWidget(_libraryTab);
    _body->addWidget(_queueTab);
    _body->addWidget(_nowTab);
    layout->addWidget(_body, 1);

    _miniBar = new MusicMiniBar(_session, this);
    connect(_miniBar, &MusicMiniBar::tapped, this, [this] { selectTab(nowPlaying); });
    layout->addWidget(_miniBar);
    layout->addWidget(_makeNavigationBar());

    // Left out of the layout and created after its siblings, so it lies above them and
    // _placeSnackBar() sets its position.
    _snackBar = new MusicSnackBar(_scheduler, this);

    // Opening.
    QueueController& c = _session.controller();
    // Counts the present message as seen, so one from before the screen opened does not pop up on
    // the first notification.
    _lastMessageSerial = c.messageSerial();
    connect(&_session, &MusicSession::changed, this, &MusicScreen::_notified);
    // Queued, so that the message of the command whose save failed does not
    // cover it at once.
    connect(
        &_session, &MusicSession::saveFailed, this,
        [this] { _snackBar->showMessage(QStringLiteral("Could not save the music queue. Is the disk full or read-only?")); },
        Qt::QueuedConnection);
    connect(&_library, &MusicLibrary::changed, this, &MusicScreen::_notified);
    connect(&_keepMusic, &BoolNotifier::changed, this, &MusicScreen::_redraw);
    // The callback captures this, so the id is kept for the destructor to cancel it.
    _refreshTimer = _scheduler.every(kRefreshMs, [this] {
        if (_session.controller().playing()) _redraw();
    });
    // Set directly instead of through selectTab(), as the _redraw() at the end of the constructor
    // shows it.
    if (c.queueLength() > 0) _tab = nowPlaying;
    if (inputs.libraryReady.isValid()) {
        // The watcher is our child: a load that ends after the screen closed
        // reaches nobody.
        auto* ready = new QFutureWatcher<void>(this);
        // Connected before setFuture(), so that a future which has already finished is still
        // reported.
        connect(ready, &QFutureWatcherBase::finished, this, [this, ready] {
            ready->deleteLater();
            // A user who has moved to the Queue tab by then stays there, and an empty queue leaves
            // the Music tab open.
            if (_tab == music && _session.controller().queueLength() > 0) selectTab(nowPlaying);
        });
        ready->setFuture(inputs.libraryReady);
    }
    _redraw();
}

MusicScreen::~MusicScreen() {
    // The timer and the outside signals are cut off first, before the base destructor deletes the
    // child widgets that their callbacks use.
    _scheduler.cancel(_refreshTimer);
    disconnect(&_session, nullptr, this, nullptr);
    disconnect(&_library, nullptr, this, nullptr);
    disconnect(&_keepMusic, nullptr, this, nullptr);
}

// Builds the bar with the actions of all tabs at once; _redraw() then shows or hides them to suit
// the current tab.
QWidget* MusicScreen::_makeTitleBar() {
    const ColorScheme& s = appScheme();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(64);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);

    auto* back = iconAction(bar, QStringLiteral("musicBack"), Glyph::arrowBack, QStringLiteral("Back"));
    connect(back, &QToolButton::clicked, this, &MusicScreen::closeRequested);
    row->addWidget(back);
    row->addSpacing(8);
    _title = new QLabel(bar);
    _title->setObjectName(QStringLiteral("musicTitle"));
    QFont titleFont = _title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    _title->setFont(titleFont);
    row->addWidget(_title);
    row->addStretch(1);

    _addFolderAction =
        iconAction(bar, QStringLiteral("musicAddFolder"), Glyph::createFolder, QStringLiteral("Add a music folder"));
    connect(_addFolderAction, &QToolButton::clicked, this, &MusicScreen::addFolder);
    row->addWidget(_addFolderAction);
    _foldersAction =
        iconAction(bar, QStringLiteral("musicFolders"), Glyph::musicFolder, QStringLiteral("Music folders"));
    connect(_foldersAction, &QToolButton::clicked, this, &MusicScreen::openFoldersSheet);
    row->addWidget(_foldersAction);
    _clearAction = new QPushButton(QStringLiteral("Clear"), bar);
    _clearAction->setObjectName(QStringLiteral("queueClear"));
    _clearAction->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                               "padding: 0 12px; } QPushButton:hover { background: %2; }")
                                    .arg(s.primary.name(), translucent(s.onSurface, 0.08)));
    connect(_clearAction, &QPushButton::clicked, this, &MusicScreen::openClearDialog);
    row->addWidget(_clearAction);

    auto* menuButton = iconAction(bar, QStringLiteral("musicMenu"), Glyph::moreVert, QStringLiteral("More"));
    // The menu opens on the press itself, with no separate click action.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(menuButton);
    _keepOverVideos = menu->addAction(QStringLiteral("Keep music playing over videos"));
    _keepOverVideos->setObjectName(QStringLiteral("keepOverVideos"));
    _keepOverVideos->setCheckable(true);
    // QAction emits triggered on user activation but not on setChecked(), so the sync in _redraw()
    // does not write back to the setting. The new value is the opposite of the setting's own, not
    // of the check mark, which the click has already flipped.
    connect(_keepOverVideos, &QAction::triggered, this, [this] { _keepMusic.setValue(!_keepMusic.value()); });
    QMenu* levelling = menu->addMenu(QStringLiteral("Volume levelling"));
    levelling->setObjectName(QStringLiteral("levellingMenu"));
    // An action group is exclusive by default: when _redraw() checks one level, the other two are
    // cleared.
    auto* levels = new QActionGroup(levelling);
    const std::pair<Levelling, const char*> choices[] = {
        {Levelling::off, "Off"}, {Levelling::track, "Track"}, {Levelling::album, "Album"}};
    for (const auto& [level, label] : choices) {
        QAction* a = levelling->addAction(QString::fromLatin1(label));
        a->setObjectName(QStringLiteral("levelling") + QString::fromLatin1(label));
        a->setCheckable(true);
        levels->addAction(a);
        connect(a, &QAction::triggered, this, [this, level = level] { _session.setLevelling(level); });
        // The enum's value is the index, here and in _redraw(), so it has to stay within 0 to 2.
        _levellingActions[int(level)] = a;
    }
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    return bar;
}

QWidget* MusicScreen::_makeNavigationBar() {
    _navBar = new QWidget(this);
    _navBar->setObjectName(QStringLiteral("musicNavBar"));
    _navBar->setAttribute(Qt::WA_StyledBackground, true);
    _navBar->setFixedHeight(76);
    auto* row = new QHBoxLayout(_navBar);
    row->setContentsMargins(8, 6, 8, 6);
    const struct {
        const char* key;
        const char* text;
        Glyph glyph;
    } destinations[] = {{"tabMusic", "Music", Glyph::musicNote},
                        {"tabQueue", "Queue", Glyph::queueMusic},
                        {"tabNow", "Now playing", Glyph::playCircle}};
    row->addStretch(1);
    // The index doubles as the tab number given to selectTab(), so the entries above must keep the
    // order of the Tab enum. The stretch before the first button and after each one spreads them
    // evenly.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(_navBar);
        b->setObjectName(QString::fromLatin1(destinations[i].key));
        b->setText(QString::fromLatin1(destinations[i].text));
        b->setIcon(glyphIcon(destinations[i].glyph, appScheme().onSurface));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // A checkable button flips itself when clicked, so a click on the current tab would
        // uncheck it; the _redraw() that follows checks it again.
        b->setCheckable(true);
        b->setMinimumWidth(120);
        connect(b, &QToolButton::clicked, this, [this, i] { selectTab(i); });
        _navButtons[i] = b;
        row->addWidget(b);
        row->addStretch(1);
    }
    return _navBar;
}

// Numbers outside 0 to 2 are ignored, because _tab indexes the titles and pages. Choosing the
// current tab again still redraws it.
void MusicScreen::selectTab(int tab) {
    if (tab < music || tab > nowPlaying) return;
    _tab = tab;
    _redraw();
}

// Session and library changes both arrive here, often with no new message. Comparing serials, not
// texts, shows a repeated text again but each serial once: with 4 seen and 5 now, the message
// appears, and further notifications at 5 only redraw. An absent or empty message is marked as
// seen without being shown.
void MusicScreen::_notified() {
    _redraw();
    QueueController& c = _session.controller();
    if (c.messageSerial() == _lastMessageSerial) return;
    _lastMessageSerial = c.messageSerial();
    if (c.message() && !c.message()->isEmpty()) _snackBar->showMessage(*c.message());
}

void MusicScreen::_redraw() {
    assertOwnerThread(this);
    const QueueController& c = _session.controller();
    static const QString titles[] = {QStringLiteral("Music"), QStringLiteral("Queue"), QStringLiteral("Now playing")};
    _title->setText(titles[_tab]);

    const bool hasFolders = _tab == music && !_library.folders().isEmpty();
    _addFolderAction->setVisible(_tab == music);
    _foldersAction->setVisible(hasFolders);
    _clearAction->setVisible(_tab == queue && c.queueLength() > 0);
    _keepOverVideos->setChecked(_keepMusic.value());
    _levellingActions[int(_session.levelling())]->setChecked(true);

    _body->setCurrentIndex(_tab);
    // Only the visible tab is refreshed. The others may be out of date until selectTab() redraws
    // with them in front.
    switch (_tab) {
    case music: _libraryTab->refresh(); break;
    case queue: _queueTab->refresh(); break;
    case nowPlaying: _nowTab->refresh(); break;
    }

    // The mini player stays hidden on Now playing and when there is no current track, and it is
    // refreshed before it appears.
    const bool mini = _tab != nowPlaying && c.currentTrack().has_value();
    if (mini) _miniBar->refresh();
    _miniBar->setVisible(mini);

    const int n = c.queueLength();
    _navButtons[queue]->setText(n > 0 ? QStringLiteral("Queue (%1)").arg(n) : QStringLiteral("Queue"));
    for (int i = 0; i < 3; ++i) _navButtons[i]->setChecked(i == _tab);
    // Comes last, as the mini player's visibility, on which the position depends, may just have
    // changed.
    _placeSnackBar();
}

void MusicScreen::_placeSnackBar() {
    int bottom = height() - _navBar->height();
    // isHidden() asks whether the bar itself was hidden. isVisible() would also be false while the
    // screen has not been shown yet. In a screen 600 high, the navigation bar's 76 gives 524, and
    // a mini player of 60 would give 464.
    if (!_miniBar->isHidden()) bottom -= _miniBar->height();
    _snackBar->place(bottom);
}

void MusicScreen::addFolder() {
    QPointer<MusicScreen> guard(this);
    // Calling an empty std::function throws, so a missing picker counts as a pick without a path,
    // which adds nothing.
    const MusicFolderPick pick = _pickFolder ? _pickFolder() : MusicFolderPick{};
    // The picker may run an event loop of its own; the screen may be gone.
    if (!guard) return;
    if (pick.path) _library.addFolder(*pick.path);
}

void MusicScreen::openFoldersSheet() {
    // The callback holds a QPointer, not a bare this, so it does nothing once the screen is gone.
    auto* sheet = new MusicFoldersSheet(_library, [guard = QPointer<MusicScreen>(this)] {
        if (guard) guard->addFolder();
    }, this);
    sheet->open();
}

void MusicScreen::openClearDialog() {
    // The queue is cleared from the dialog's callback, not on opening, with the same guard as in
    // the folders sheet.
    auto* dialog = new MusicClearDialog([guard = QPointer<MusicScreen>(this)] {
        if (guard) guard->_session.controller().clear();
    }, this);
    dialog->open();
}

void MusicScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout does not manage the snack bar, so each resize has to move it.
    _placeSnackBar();
}

void MusicScreen::keyPressEvent(QKeyEvent* event) {
    // Escape stops here and only emits the signal, leaving the closing to whoever is connected.
    // Other keys take QWidget's default path.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovalin
