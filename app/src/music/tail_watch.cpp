/*
 * Decides from position reports and the backend's own position whether a track has ended
 * unannounced. onPosition() remembers a place in the tail and starts a timer; if no newer watch
 * has replaced it and the backend is still there when it fires, the end is handled. Callers stamp
 * a handled end with stampEnd() so that repeatsLastEnd() can recognise its echo.
 */
#include "src/music/tail_watch.h"

#include <cmath>

namespace tovalin {

namespace {

constexpr qint64 kDoubleEndMs = 150;
constexpr qint64 kStillForMs = 800;
constexpr double kWindowSeconds = 0.85;
constexpr double kStillSeconds = 0.08;
constexpr double kMinPositionSeconds = 0.05;
constexpr auto kPauseTail = std::chrono::milliseconds(600);
constexpr auto kPauseMinPosition = std::chrono::milliseconds(50);

double seconds(Duration d) { return double(d.count()) / 1e6; }

}  // namespace

TailWatch::TailWatch(const AudioBackend& backend, Scheduler& scheduler, std::function<bool()> armed,
                     std::function<void()> onEnd)
    : _backend(backend), _clock(scheduler), _timers(scheduler), _armed(std::move(armed)), _onEnd(std::move(onEnd)) {}

void TailWatch::clear() {
    ++_generation;
    _position = -1.0;
}

void TailWatch::onPosition(Duration position) {
    const auto duration = _backend.duration();
    if (!_armed() || !duration || *duration <= Duration(0)) return;
    const double pos = seconds(position);
    const double remaining = seconds(*duration) - pos;
    // In a 200 s track, 199.5 s leaves 0.5 s and is watched; 199.0 s leaves 1 s and clears the
    // watch.
    if (remaining < 0 || remaining > kWindowSeconds || pos < kMinPositionSeconds) {
        clear();
        return;
    }
    // Position updates keep coming while the engine hangs at the tail; one
    // watch at a place is enough.
    if (_position >= 0 && std::abs(pos - _position) < kStillSeconds) return;
    // Real movement starts a new watch, and the raised number makes the older timer do nothing.
    const int generation = ++_generation;
    _position = pos;
    _timers.after(kStillForMs, [this, generation, pos] {
        if (_generation != generation || !_armed()) return;
        if (std::abs(seconds(_backend.position()) - pos) <= kStillSeconds) _onEnd();
    });
}

bool TailWatch::atTail() const {
    const auto d = _backend.duration();
    if (!d || *d <= Duration(0)) return false;
    const Duration pos = _backend.position();
    return pos > kPauseMinPosition && *d - pos <= kPauseTail;
}

bool TailWatch::repeatsLastEnd(const QString& endKey) const {
    // The same key 100 ms later is a repeat; 150 ms later it is not.
    return endKey == _lastEndKey && _lastEndAt && _clock.now() - *_lastEndAt < kDoubleEndMs;
}

void TailWatch::stampEnd(const QString& endKey) {
    _lastEndKey = endKey;
    _lastEndAt = _clock.now();
}

}  // namespace tovalin
