/*
 * Drives the audio backend through chains of asynchronous steps: start() loads, may seek, then
 * plays, and restart() seeks, then plays. Each step carries the generation it began with and stops
 * if another call has raised it since. While a start is under way, _startingAt stands in for the
 * backend's position; _settled() or an interrupting call clears it.
 */
#include "src/music/transport.h"

#include "src/platform/ui_thread.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <memory>

namespace tovalin {

Transport::Transport(AudioBackend& backend, QObject* parent) : QObject(parent), _backend(backend) {
    _backend.setVolume(_volume);
}

void Transport::_whenDone(const QFuture<void>& future, std::function<void()> fn) {
    // Shared because the finished and the cancelled path both need the same function. The guard
    // covers the cancelled path, which is tied to the application and not to this object.
    auto step = std::make_shared<std::function<void()>>(
        [guard = QPointer<Transport>(this), fn = std::move(fn)] {
            if (guard) fn();
        });
    continueOnUi(future, this, [step] { (*step)(); })
        .onCanceled(QCoreApplication::instance(), [step] { (*step)(); });
}

Duration Transport::position() const { return _startingAt.value_or(_backend.position()); }

void Transport::_settled(int generation) {
    if (_generation != generation) return;
    _switching = false;
    _startingAt.reset();
}

void Transport::start(const MusicTrack& track) {
    assertOwnerThread(this);
    _playing = true;
    _switching = true;
    const int generation = ++_generation;
    // Taken and cleared at once, so the position applies to this start only.
    const Duration resumeAt = _resumeAt;
    _resumeAt = Duration(0);
    _loadedId = track.id;
    _startingAt = resumeAt;
    _whenDone(_backend.load(track), [this, generation, resumeAt] {
        if (_generation != generation) return;
        const auto duration = _backend.duration();
        // In a 200 s track, 198.5 s is resumed but 199.5 s is not. With an unknown duration the
        // seek is tried.
        if (resumeAt > Duration(0) && (!duration || resumeAt < *duration - std::chrono::seconds(1))) {
            _whenDone(_backend.seek(resumeAt), [this, generation] {
                if (_generation == generation) _playThenSettle(generation);
            });
        } else {
            // Too close to the end to be worth resuming: the track plays from
            // its beginning.
            _startingAt = Duration(0);
            _playThenSettle(generation);
        }
    });
}

void Transport::_playThenSettle(int generation) {
    // stopAtEnd() and giveUp() withdraw the wish for sound without raising the generation, so it
    // is checked again here.
    if (!_playing) {
        _settled(generation);
        return;
    }
    _whenDone(_backend.play(), [this, generation] {
        // Lets a long session's log show that the music really started.
        if (_generation == generation) qDebug().noquote() << "TVLN music playing" << _loadedId.value_or(QString());
        _settled(generation);
    });
}

void Transport::restart() {
    assertOwnerThread(this);
    _startingAt.reset();
    const int generation = ++_generation;
    _whenDone(_backend.seek(Duration(0)), [this, generation] {
        if (_generation == generation) _playThenSettle(generation);
    });
}

void Transport::pause() {
    assertOwnerThread(this);
    _playing = false;
    // A load or seek finishing later finds its number outdated and does not start the sound.
    ++_generation;
    _switching = false;
    _startingAt.reset();
    _backend.pause();
}

void Transport::resume() {
    assertOwnerThread(this);
    _playing = true;
    _backend.play();
}

void Transport::stopAtEnd() {
    _playing = false;
    _switching = false;
    _startingAt.reset();
    _backend.pause();
    _backend.seek(Duration(0));
}

void Transport::unload() {
    assertOwnerThread(this);
    _playing = false;
    ++_generation;
    _switching = false;
    _startingAt.reset();
    _loadedId.reset();
    _resumeAt = Duration(0);
    _backend.preload(std::nullopt);
    _backend.unload();
}

// Changes only the state kept here; the backend is not called.
void Transport::reset(Duration resumeAt) {
    ++_generation;
    _switching = false;
    _startingAt.reset();
    _playing = false;
    _loadedId.reset();
    _resumeAt = resumeAt;
}

bool Transport::seekTo(Duration position) {
    assertOwnerThread(this);
    if (!_loadedId) return false;
    position = std::max(position, Duration(0));
    // The upper bound applies only when the duration is known.
    if (const auto d = _backend.duration()) position = std::min(position, *d);
    _backend.seek(position);
    // A seek during a start moves where it starts.
    if (_startingAt) _startingAt = position;
    return true;
}

void Transport::setVolume(double volume) {
    // NaN is handled first because std::clamp would let it through.
    _volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    _backend.setVolume(_volume);
}

}  // namespace tovalin
