/*
 * Shows the current track in a compact bar and passes input two ways: the button toggles playback
 * on the session's controller, while a left click elsewhere on the bar emits tapped(). Nothing
 * here watches the controller, so the texts and the icon change only when refresh() is called.
 */
#include "screens/music/music_mini_bar.h"

#include "screens/music/music_elided_label.h"
#include "src/ui/glyphs.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovalin {

MusicMiniBar::MusicMiniBar(MusicSession& session, QWidget* parent) : QFrame(parent), _session(session) {
    const ColorScheme& s = appScheme();
    setObjectName(QStringLiteral("miniBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(14);

    auto* icon = new QLabel(this);
    // Rendered for the screen's pixel ratio, so the icon stays sharp on a scaled display.
    icon->setPixmap(glyphIcon(Glyph::musicNote, s.primary).pixmap(QSize(28, 28), devicePixelRatioF()));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new ElidedLabel(this);
    _title->setObjectName(QStringLiteral("miniTitle"));
    QFont bold = _title->font();
    bold.setWeight(QFont::DemiBold);
    _title->setFont(bold);
    _status = new ElidedLabel(this);
    _status->setObjectName(QStringLiteral("miniStatus"));
    QFont small = _status->font();
    small.setPointSizeF(small.pointSizeF() * 0.86);
    _status->setFont(small);
    QPalette muted = _status->palette();
    muted.setColor(QPalette::WindowText, s.onSurfaceVariant);
    _status->setPalette(muted);
    texts->addStretch(1);
    texts->addWidget(_title);
    texts->addWidget(_status);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    _playPause = new QToolButton(this);
    _playPause->setObjectName(QStringLiteral("miniPlayPause"));
    _playPause->setIconSize(QSize(28, 28));
    _playPause->setAutoRaise(true);
    // Child widgets inherit the bar's hand cursor; the button sets its own because it does not act
    // as part of the bar's tap area.
    _playPause->setCursor(Qt::ArrowCursor);
    connect(_playPause, &QToolButton::clicked, this, [this] { _session.controller().togglePlayPause(); });
    row->addWidget(_playPause);
    // Comes last because refresh() writes to the labels and the button made above.
    refresh();
}

void MusicMiniBar::refresh() {
    const QueueController& c = _session.controller();
    const std::optional<MusicTrack> track = c.currentTrack();
    // Without a track the old texts and icon stay as they were.
    if (!track) return;
    _title->setText(track->title);
    _status->setText(c.status());
    _status->setVisible(!c.status().isEmpty());
    const bool playing = c.playing();
    _playPause->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // _shownPlaying starts at -1, which matches neither 0 nor 1, so the first refresh with a track
    // sets the icon; later ones build a new icon only when the state flips.
    if (int(playing) != _shownPlaying) {
        _shownPlaying = int(playing);
        _playPause->setIcon(glyphIcon(playing ? Glyph::pause : Glyph::play, appScheme().onSurface));
    }
}

void MusicMiniBar::mousePressEvent(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void MusicMiniBar::mouseReleaseEvent(QMouseEvent* event) {
    // The release must be inside the bar, so dragging off it before letting go cancels the tap.
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    QFrame::mouseReleaseEvent(event);
    // Emitted last, once the press is cleared and the base class is done with the event.
    if (tap) emit tapped();
}

}  // namespace tovalin
