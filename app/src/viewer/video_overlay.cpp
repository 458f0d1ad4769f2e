/*
 * Lays the video controls out by hand and ties them to the playback handle and the pool. Clicks
 * only send a request; the icons change when playingChanged or mutedChanged comes back, so a
 * change made elsewhere shows up too. Every resize moves the controls and then rebuilds the mask
 * from their new geometry.
 */
#include "src/viewer/video_overlay.h"

#include "src/viewer/playback_handle.h"
#include "src/viewer/seek_bar.h"
#include "src/ui/glyphs.h"
#include "src/ui/icon_button.h"
#include "src/viewer/video_pool.h"

#include <QRegion>
#include <QResizeEvent>
#include <QToolButton>

namespace tovalin {

namespace {

constexpr int kPlayIcon = 72;
constexpr int kPlayButton = kPlayIcon + 24;
constexpr int kMuteIcon = 28;
constexpr int kMuteButton = kMuteIcon + 16;
constexpr int kEdge = 12;
// The mute button covers x from 12 to 56 (12 + 28 + 16), so the seek bar starts 16 pixels to its
// right.
constexpr int kSeekSide = 72;
constexpr int kSeekHeight = 48;

QToolButton* roundButton(QWidget* parent, const QString& key, int size, int icon) {
    return roundIconButton(parent, key, {size, icon, QColor(0, 0, 0, 110), QColor(0, 0, 0, 150), {}});
}

}  // namespace

VideoOverlay::VideoOverlay(PlaybackHandle* handle, VideoPool& pool, QWidget* parent)
    : QWidget(parent), _handle(handle), _pool(pool) {
    setObjectName(QStringLiteral("videoOverlay"));
    // As a child of the overlay, the handle is deleted along with it.
    _handle->setParent(this);
    _playPause = roundButton(this, QStringLiteral("playPause"), kPlayButton, kPlayIcon);
    _mute = roundButton(this, QStringLiteral("videoMute"), kMuteButton, kMuteIcon);
    _seekBar = new SeekBar(*_handle, this);

    connect(_playPause, &QToolButton::clicked, this, [this] { _handle->toggle(); });
    connect(_handle, &PlaybackHandle::playingChanged, this, &VideoOverlay::_showPlaying);
    connect(_mute, &QToolButton::clicked, this, [this] { (void)_pool.setMuted(!_pool.muted()); });
    connect(&_pool, &VideoPool::mutedChanged, this, &VideoOverlay::_showMuted);
    // The buttons have no icon or tooltip until a signal comes, so the current state is shown once
    // here.
    _showPlaying(_handle->isPlaying());
    _showMuted(_pool.muted());
}

void VideoOverlay::_showPlaying(bool playing) {
    _playPause->setIcon(glyphIcon(playing ? Glyph::pause : Glyph::play, Qt::white));
    _playPause->setToolTip(playing ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"));
}

void VideoOverlay::_showMuted(bool muted) {
    // The tooltip names what a press does.
    _mute->setIcon(glyphIcon(muted ? Glyph::speakerOff : Glyph::speaker, Qt::white));
    _mute->setToolTip(muted ? QStringLiteral("Sound on") : QStringLiteral("Sound off"));
}

void VideoOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize s = event->size();
    _playPause->move((s.width() - kPlayButton) / 2, (s.height() - kPlayButton) / 2);
    _mute->move(kEdge, s.height() - kEdge - kMuteButton);
    // At 800 pixels wide the bar gets 800 - 144 = 656; below 144 the width stays at 0 instead of
    // going negative.
    _seekBar->setGeometry(kSeekSide, s.height() - kEdge - kSeekHeight, std::max(0, s.width() - 2 * kSeekSide),
                          kSeekHeight);
    // Taps and drags outside the controls belong to the pager underneath.
    QRegion mask = QRegion(_playPause->geometry(), QRegion::Ellipse);
    mask += _mute->geometry();
    mask += _seekBar->geometry();
    setMask(mask);
}

}  // namespace tovalin
