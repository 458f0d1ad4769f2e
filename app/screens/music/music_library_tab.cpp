/*
 * Shows one of three pages: a folder prompt, a page for an empty or still scanning library, or the
 * track list. The constructor only builds them; refresh() picks the page from the library's state
 * and brings the list, count and busy bars up to date. Text typed in the filter goes to the model,
 * and the playing and queueing actions then work on the tracks it shows. Key presses in the list
 * and the filter field pass through eventFilter() first, which ties the two together.
 */
#include "screens/music/music_library_tab.h"

#include "src/ui/glyphs.h"
#include "screens/music/music_library_model.h"
#include "screens/music/music_list_view.h"
#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovalin {
namespace {

QProgressBar* busyBar(QWidget* parent, const QString& key) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(key);
    // An empty range makes the bar show endless activity instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// A column of at most `maxWidth` pixels, centred in its page.
QVBoxLayout* centredColumn(QWidget* page, int maxWidth) {
    auto* outer = new QHBoxLayout(page);
    auto* column = new QWidget(page);
    column->setMaximumWidth(maxWidth);
    outer->addStretch(1);
    // The large factor gives the column nearly all the width until it reaches its maximum; the
    // side stretches share the rest. Margins aside, a 440 pixel column in a 1000 pixel page has
    // 280 on each side.
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    // Only the upper stretch is added here. The caller adds the lower one after its widgets, and
    // without it they would sit at the bottom.
    layout->addStretch(1);
    return layout;
}

}  // namespace

MusicLibraryTab::MusicLibraryTab(MusicSession& session, MusicLibrary& library, Actions actions, QWidget* parent)
    : QWidget(parent), _session(session), _library(library), _actions(std::move(actions)) {
    const ColorScheme& s = appScheme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    layout->addWidget(_pages);

    // No folders yet.
    _pickFirst = new QWidget(_pages);
    {
        QVBoxLayout* col = centredColumn(_pickFirst, 440);
        auto* pick = new QPushButton(QStringLiteral("Pick your music folder"), _pickFirst);
        pick->setObjectName(QStringLiteral("musicPickFirst"));
        pick->setProperty("filled", true);
        pick->setIcon(glyphIcon(Glyph::createFolder, s.onPrimary));
        connect(pick, &QPushButton::clicked, this, [this] { _actions.addFolder(); });
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(pick);
        row->addStretch(1);
        col->addLayout(row);
        col->addSpacing(20);
        auto* note = new QLabel(QStringLiteral("The app only reads your music. It never changes, moves or deletes "
                                               "files. You can add more folders later."),
                                _pickFirst);
        note->setObjectName(QStringLiteral("musicReassurance"));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignCenter);
        note->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
        col->addWidget(note);
        col->addStretch(1);
    }
    _pages->addWidget(_pickFirst);

    // Folders, but no tracks (yet).
    _nothing = new QWidget(_pages);
    {
        QVBoxLayout* col = centredColumn(_nothing, 320);
        _scanning = busyBar(_nothing, QStringLiteral("musicScanning"));
        col->addWidget(_scanning);
        _empty = new QLabel(QStringLiteral("No music found in these folders"), _nothing);
        _empty->setObjectName(QStringLiteral("musicEmpty"));
        _empty->setAlignment(Qt::AlignCenter);
        col->addWidget(_empty);
        col->addStretch(1);
    }
    _pages->addWidget(_nothing);

    // The list.
    _listPage = new QWidget(_pages);
    {
        auto* col = new QVBoxLayout(_listPage);
        col->setContentsMargins(0, 8, 0, 0);
        col->setSpacing(8);
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(16, 0, 16, 0);
        buttons->setSpacing(12);
        _playAll = new QPushButton(_listPage);
        _playAll->setObjectName(QStringLiteral("musicPlayAll"));
        _playAll->setProperty("filled", true);
        _playAll->setIcon(glyphIcon(Glyph::play, s.onPrimary));
        connect(_playAll, &QPushButton::clicked, this, [this] {
            // The tracks are chosen at the moment of the click, so the filter in force then
            // decides what plays.
            _session.controller().playAll(_actedOn());
            _actions.showPlaying();
        });
        buttons->addWidget(_playAll);
        auto* addAll = new QPushButton(QStringLiteral("Add all to queue"), _listPage);
        addAll->setObjectName(QStringLiteral("musicAddAll"));
        addAll->setProperty("outlined", true);
        addAll->setIcon(glyphIcon(Glyph::playlistAdd, s.primary));
        connect(addAll, &QPushButton::clicked, this,
                [this] { _session.controller().addToQueue(_actedOn()); });
        buttons->addWidget(addAll);
        _scanningSmall = busyBar(_listPage, QStringLiteral("musicScanningSmall"));
        _scanningSmall->setFixedWidth(96);
        buttons->addWidget(_scanningSmall);
        buttons->addStretch(1);
        _filter = new QLineEdit(_listPage);
        _filter->setObjectName(QStringLiteral("musicFilter"));
        _filter->setPlaceholderText(QStringLiteral("Filter by title, artist, album or file"));
        _filter->setClearButtonEnabled(true);
        _filter->setMinimumWidth(220);
        _filter->setMaximumWidth(360);
        // Lets this tab see the field's keys before the field does, for Escape.
        _filter->installEventFilter(this);
        // The handler uses _model and _noMatch, which are made further down; that works because
        // nothing changes the text before they exist.
        connect(_filter, &QLineEdit::textChanged, this, &MusicLibraryTab::_filterChanged);
        buttons->addWidget(_filter, 1);
        col->addLayout(buttons);

        // The shortcut answers only while the focus is in this tab or one of its children.
        auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(find, &QShortcut::activated, this, [this] {
            _filter->setFocus(Qt::ShortcutFocusReason);
            // Selecting the old text lets the next key replace it.
            _filter->selectAll();
        });
        _noMatch = new QLabel(QStringLiteral("No tracks match"), _listPage);
        _noMatch->setObjectName(QStringLiteral("musicNoMatch"));
        _noMatch->setAlignment(Qt::AlignCenter);
        _noMatch->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
        _noMatch->hide();
        col->addWidget(_noMatch);

        _list = new MusicListView(_listPage);
        _list->setObjectName(QStringLiteral("musicList"));
        // A view does not own its model, so the list is made its parent and frees it.
        _model = new MusicLibraryModel(_library, _list);
        _list->setModel(_model);
        connect(_list, &MusicListView::rowClicked, this, &MusicLibraryTab::_rowClicked);
        connect(_list, &MusicListView::buttonClicked, this, &MusicLibraryTab::_buttonClicked);
        _list->installEventFilter(this);
        col->addWidget(_list, 1);
    }
    _pages->addWidget(_listPage);
}

void MusicLibraryTab::refresh() {
    const std::optional<MusicTrack> current = _session.controller().currentTrack();
    // The order of the tests matters: a library without folders has no tracks either, and would
    // otherwise be reported as having no music in its folders. Both early returns leave the model
    // as it was.
    if (_library.folders().isEmpty()) {
        _pages->setCurrentWidget(_pickFirst);
        return;
    }
    if (_library.tracks().isEmpty()) {
        // Exactly one of the two shows, so "No music found" does not appear while a scan may still
        // find some.
        _scanning->setVisible(_library.scanning());
        _empty->setVisible(!_library.scanning());
        _pages->setCurrentWidget(_nothing);
        return;
    }
    // An empty id stands for no current track and removes the mark. The texts below read the
    // model's counts, so the model is refreshed first.
    _model->refresh(current ? current->id : QString());
    _playAll->setText(QStringLiteral("Play all (%1)").arg(_model->playableCount()));
    // An empty list alone is not enough: the message is about the filter, so one must be active.
    _noMatch->setVisible(_model->filtered() && _model->rowCount() == 0);
    _scanningSmall->setVisible(_library.scanning());
    _pages->setCurrentWidget(_listPage);
}

void MusicLibraryTab::_rowClicked(int row) {
    // Folder rows act through their button only; a click elsewhere on them does nothing.
    if (_model->isFolderRow(row)) return;
    // With a filter, the shown tracks are passed along with the id of the clicked one. Without it,
    // the controller gets just the track.
    if (_model->filtered())
        _session.controller().playList(_model->shownTracks(), _model->trackAt(row).id);
    else
        _session.controller().playTrack(_model->trackAt(row));
}

// The tracks that the play and queue buttons work on: with a filter just those shown, otherwise
// the library's whole list, unplayable tracks included.
MusicTracks MusicLibraryTab::_actedOn() const {
    return _model->filtered() ? _model->shownTracks() : _library.tracks();
}

void MusicLibraryTab::_filterChanged() {
    // The model must take the text first, since the count and the message are read from its new
    // rows. Of 120 tracks, a filter that matches 9 with 2 unplayable gives "Play all (7)".
    _model->setFilter(_filter->text());
    _playAll->setText(QStringLiteral("Play all (%1)").arg(_model->playableCount()));
    _noMatch->setVisible(_model->filtered() && _model->rowCount() == 0);
}

bool MusicLibraryTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape is used up only when there is a filter to clear; with an empty field it passes on as
    // usual. Clearing emits textChanged(), which brings all rows back.
    if (key->key() == Qt::Key_Escape && !_filter->text().isEmpty()) {
        _filter->clear();
        // From the field the focus returns to the list; when Escape came from the list it is
        // already there.
        if (watched == _filter) _list->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // Typing in the list starts a filter.
    const Qt::KeyboardModifiers chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString text = key->text();
    // Enter, Backspace and the like carry no printable text and stay with the list. So does a
    // space while the filter is empty; once "live" is typed, a space goes to the field so that a
    // second word can follow.
    if (watched == _list && chord == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint() &&
        !(text == QStringLiteral(" ") && _filter->text().isEmpty())) {
        // Focus given for this reason does not select the field's text, as a Tab or shortcut
        // would, so the typed character joins the filter instead of replacing it.
        _filter->setFocus(Qt::OtherFocusReason);
        _filter->insert(text);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MusicLibraryTab::_buttonClicked(int row) {
    // A folder row stands for its first track, whose folder names the group to add. The filter
    // applies here too, so only the shown tracks are offered to the controller. A track's button
    // queues that one track as a list of one.
    if (_model->isFolderRow(row))
        _session.controller().addFolder(_actedOn(), _model->trackAt(row).folder);
    else
        _session.controller().addToQueue({_model->trackAt(row)});
}

}  // namespace tovalin
