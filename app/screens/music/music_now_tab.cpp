/*
 * Shows the current track with its cover, times and transport controls, or a plain message when
 * there is none. The constructor builds both pages and wires the controls to the session's
 * controller; refresh() then copies the state of the controller and the audio backend into the
 * widgets. The transport buttons only send commands, so their effect shows at the next refresh().
 * While the user drags the seek bar, _dragValue takes the place of the playing position, and the
 * seek itself is sent on release. The slider counts in milliseconds, the rest of the tab in
 * seconds.
 */
#include "screens/music/music_now_tab.h"

#include "screens/music/music_cover_view.h"
#include "src/ui/clock_text.h"
#include "src/ui/glyphs.h"
#include "screens/music/music_seek_bar.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

namespace tovalin {
namespace {

constexpr int kColumnWidth = 480;
// Room the column needs below the cover: title, album, status, bar, times
// and the buttons.
constexpr int kBelowCover = 270;

// Makes a flat icon button owned by `parent`, with `key` as its object name. Tab can focus it but
// a click cannot, so using the mouse leaves the keyboard focus where it was.
QToolButton* transportButton(QWidget* parent, const QString& key, Glyph glyph, const QString& tip, int icon) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setToolTip(tip);
    b->setIcon(glyphIcon(glyph, appScheme().onSurface));
    b->setIconSize(QSize(icon, icon));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Keeps the fraction of a second, which a cast to whole seconds would cut off.
double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

MusicNowTab::MusicNowTab(MusicSession& session, QWidget* parent) : QWidget(parent), _session(session) {
    const ColorScheme& s = appScheme();
    // The cover follows the space there is; it must not ask for more and
    // grow the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    layout->addWidget(_pages);

    auto* nothing = new QLabel(QStringLiteral("Nothing playing"), _pages);
    nothing->setObjectName(QStringLiteral("nowNothing"));
    nothing->setAlignment(Qt::AlignCenter);
    nothing->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
    // Must be the first page added, since refresh() selects it by index 0.
    _pages->addWidget(nothing);

    _content = new QWidget(_pages);
    auto* centre = new QHBoxLayout(_content);
    centre->setContentsMargins(24, 16, 24, 16);
    _column = new QWidget(_content);
    _column->setMaximumWidth(kColumnWidth);
    centre->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column nearly all the width until it
    // reaches kColumnWidth; what is left then goes to the sides and keeps it centred.
    centre->addWidget(_column, 100);
    centre->addStretch(1);
    auto* col = new QVBoxLayout(_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addStretch(1);

    _cover = new MusicCoverView(_column);
    col->addWidget(_cover, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    _title = new QLabel(_column);
    _title->setObjectName(QStringLiteral("nowTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    QFont titleFont = _title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    col->addWidget(_title);

    _album = new QLabel(_column);
    _album->setObjectName(QStringLiteral("nowAlbum"));
    _album->setAlignment(Qt::AlignCenter);
    _album->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
    col->addWidget(_album);

    _status = new QLabel(_column);
    _status->setObjectName(QStringLiteral("nowStatus"));
    _status->setAlignment(Qt::AlignCenter);
    _status->setWordWrap(true);
    QFont small = _status->font();
    small.setPointSizeF(small.pointSizeF() * 0.86);
    _status->setFont(small);
    _status->setStyleSheet(QStringLiteral("color: %1;").arg(s.secondary.name()));
    col->addWidget(_status);
    col->addSpacing(8);

    _seek = new MusicSeekBar(_column);
    col->addWidget(_seek);
    // A press already counts as a drag: from here on refresh() shows the held value and no longer
    // the playing position.
    connect(_seek, &QSlider::sliderPressed, this, [this] {
        _dragValue = _seek->value() / 1000.0;
        refresh();
    });
    // sliderMoved comes only from the user's drag, so the setValue() in refresh() does not lead
    // back here.
    connect(_seek, &QSlider::sliderMoved, this, [this](int value) {
        _dragValue = value / 1000.0;
        refresh();
    });
    connect(_seek, &QSlider::sliderReleased, this, [this] {
        // Falls back to the slider's own value if no drag value is held. A release at 83250 on the
        // slider is 83.25 s here and goes to the controller as 83250 ms; rounding keeps a
        // floating-point error from losing a millisecond.
        const double value = _dragValue.value_or(_seek->value() / 1000.0);
        // Cleared before the seek, so any refresh from here on follows the controller's position
        // again.
        _dragValue.reset();
        _session.controller().seekTo(std::chrono::milliseconds(std::llround(value * 1000.0)));
        refresh();
    });

    auto* times = new QHBoxLayout;
    _position = new QLabel(_column);
    _position->setObjectName(QStringLiteral("nowPosition"));
    _duration = new QLabel(_column);
    _duration->setObjectName(QStringLiteral("nowDuration"));
    _duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {_position, _duration}) {
        l->setFont(small);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
    }
    times->addWidget(_position);
    times->addStretch(1);
    times->addWidget(_duration);
    col->addLayout(times);
    col->addSpacing(6);

    // The lambdas below refer to the controller itself, not to this local name, so they stay valid
    // after the constructor returns; the controller has to live as long as the buttons can be
    // clicked.
    QueueController& c = _session.controller();
    _shuffle = transportButton(_column, QStringLiteral("nowShuffle"), Glyph::shuffle, QString(), 26);
    _previous = transportButton(_column, QStringLiteral("nowPrev"), Glyph::skipPrevious,
                                QStringLiteral("Previous"), 32);
    _playPause = transportButton(_column, QStringLiteral("nowPlayPause"), Glyph::play, QString(), 36);
    // Replaces the icon from transportButton(), which is drawn in onSurface; this button uses
    // onPrimary, as refresh() does when it swaps the icon.
    _playPause->setIcon(glyphIcon(Glyph::play, s.onPrimary));
    _playPause->setFixedSize(72, 72);
    _next = transportButton(_column, QStringLiteral("nowNext"), Glyph::skipNext, QStringLiteral("Next"), 32);
    _repeat = transportButton(_column, QStringLiteral("nowRepeat"), Glyph::repeat, QString(), 26);
    connect(_shuffle, &QToolButton::clicked, this, [&c] { c.toggleShuffle(); });
    connect(_previous, &QToolButton::clicked, this, [&c] { c.previous(); });
    connect(_playPause, &QToolButton::clicked, this, [&c] { c.togglePlayPause(); });
    connect(_next, &QToolButton::clicked, this, [&c] { c.next(); });
    connect(_repeat, &QToolButton::clicked, this, [&c] { c.cycleRepeat(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QToolButton* b : {_shuffle, _previous, _playPause, _next, _repeat}) {
        buttons->addWidget(b);
        buttons->addStretch(1);
    }
    col->addLayout(buttons);
    col->addStretch(1);
    _pages->addWidget(_content);
}

void MusicNowTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _layoutCover();
}

// Sizes the square cover from the tab's own size. The 48 is the content's left and right margins
// of 24 each. A tab of 400 by 600 allows 352 across and 330 down, so the side is 330; at 800 by
// 900 the column width limits it to 480.
void MusicNowTab::_layoutCover() {
    const int width = std::min(kColumnWidth, this->width() - 48);
    // The floor of 96 also covers a very low tab: at a height of 300 only 30 would be left, and
    // below 270 the result would be negative.
    const int side = std::max(96, std::min(width, height() - kBelowCover));
    _cover->setFixedSize(side, side);
}

void MusicNowTab::refresh() {
    const ColorScheme& s = appScheme();
    QueueController& c = _session.controller();
    const std::optional<MusicTrack> track = c.currentTrack();
    // Only the page changes here; the widgets on the hidden page keep the last track's values
    // until there is a track again.
    if (!track) {
        _pages->setCurrentIndex(0);
        return;
    }
    _pages->setCurrentWidget(_content);
    _cover->setArt(_session.artFor(*track));
    _title->setText(track->title);
    QStringList parts;
    // Empty parts are left out before joining, so a track with only an album shows no stray
    // separator, and with neither the label is hidden.
    for (const QString& part : {track->artist, track->album})
        if (!part.isEmpty()) parts << part;
    _album->setText(parts.join(QStringLiteral("  \u00B7  ")));
    _album->setVisible(!parts.isEmpty());
    _status->setText(c.status());
    // A hidden label takes no room in the column, while an empty one would still hold space for a
    // line.
    _status->setVisible(!c.status().isEmpty());

    const AudioBackend& b = _session.backend();
    const std::optional<Duration> duration = b.duration();
    // A missing length and a length of zero are treated alike: the bar is disabled and the total
    // time is blank.
    const bool known = duration && duration->count() > 0;
    const double max = known ? seconds(*duration) : 1.0;
    const double at = seconds(c.position());
    // A held drag value wins over the playing position. The clamp keeps a position slightly past
    // the end, say 200.4 s of 200 s, at the end.
    const double value = std::clamp(_dragValue.value_or(at), 0.0, max);
    _seek->setEnabled(known);
    // During a drag neither range nor value is touched, or the handle would jump away from the
    // pointer; the time label below still follows the drag.
    if (!_seek->isSliderDown()) {
        // The range goes first because the slider cuts a value to its current range: after a 60 s
        // track, setting 120000 first would leave it at 60000.
        _seek->setRange(0, int(std::llround(max * 1000.0)));
        _seek->setValue(int(std::llround(value * 1000.0)));
    }
    // Before the track is loaded its length is unknown: the bar rests, and
    // the time still says where it will start.
    _position->setText(clockText(known ? value : at));
    _duration->setText(known ? clockText(max) : QString());

    const bool playing = c.playing();
    // Packs what the icons depend on into one number: bit 0 for playing, bit 1 for shuffle, the
    // repeat mode from bit 2 up. Playing with shuffle on and a repeat value of 1 gives 1 + 2 + 4 =
    // 7. A new input to these icons needs its own bits, or its change would not be drawn.
    const int glyphs = (playing ? 1 : 0) | (c.shuffle() ? 2 : 0) | (int(c.repeat()) << 2);
    if (glyphs != _shownGlyphs) {
        _shownGlyphs = glyphs;
        _playPause->setIcon(glyphIcon(playing ? Glyph::pause : Glyph::play, s.onPrimary));
        _shuffle->setIcon(glyphIcon(Glyph::shuffle, c.shuffle() ? s.onPrimaryContainer : s.onSurface));
        const bool repeating = c.repeat() != RepeatMode::off;
        _repeat->setIcon(glyphIcon(c.repeat() == RepeatMode::one ? Glyph::repeatOne : Glyph::repeat,
                                        repeating ? s.onPrimaryContainer : s.onSurface));
    }
    _playPause->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    _shuffle->setToolTip(c.shuffle() ? QStringLiteral("Shuffle is on") : QStringLiteral("Shuffle is off"));
    switch (c.repeat()) {
    case RepeatMode::off: _repeat->setToolTip(QStringLiteral("Repeat is off")); break;
    case RepeatMode::all: _repeat->setToolTip(QStringLiteral("Repeat all")); break;
    case RepeatMode::one: _repeat->setToolTip(QStringLiteral("Repeat this song")); break;
    }
    auto select = [](QToolButton* b, bool on) {
        // A property that was never set reads as false, so a toggle that starts off skips the
        // re-polish, as does each refresh without a change.
        if (b->property("selected").toBool() == on) return;
        b->setProperty("selected", on);
        // A dynamic property restyles only after a re-polish.
        b->style()->unpolish(b);
        b->style()->polish(b);
    };
    select(_shuffle, c.shuffle());
    select(_repeat, c.repeat() != RepeatMode::off);
}

}  // namespace tovalin
