#include "src/music/queue_controller.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>

namespace tovalin {

namespace {

constexpr qint64 kDoubleEndMs = 150;
constexpr qint64 kTailWatchMs = 800;
constexpr qint64 kErrorSkipMs = 700;
constexpr qint64 kPlayingSaveMs = 5000;
constexpr double kTailWindowSeconds = 0.85;
constexpr double kTailStillSeconds = 0.08;
constexpr double kTailMinPositionSeconds = 0.05;
constexpr auto kRestartThreshold = std::chrono::seconds(3);
constexpr auto kSeekStep = std::chrono::seconds(10);

double seconds(Duration d) { return double(d.count()) / 1e6; }

}  // namespace

QueueController::QueueController(AudioBackend& backend, Scheduler& scheduler, SaveCallback onSave,
                                 std::optional<quint32> seed, QObject* parent)
    : QObject(parent),
      _backend(backend),
      _scheduler(scheduler),
      _clock(scheduler),
      _onSave(std::move(onSave)),
      _random(seed ? QRandomGenerator(*seed) : QRandomGenerator::securelySeeded()) {
    _backend.setVolume(_volume);
}

QueueController::~QueueController() {
    for (const Scheduler::TimerId id : _timers) _scheduler.cancel(id);
}

// ---------------------------------------------------------------- plumbing

void QueueController::_whenDone(const QFuture<void>& future, std::function<void()> fn) {
    // A step the backend abandoned (a cancelled future) still moves the
    // sequence on, so that `switching` cannot stay set for good.
    auto step = std::make_shared<std::function<void()>>(
        [guard = QPointer<QueueController>(this), fn = std::move(fn)] {
            if (guard) fn();
        });
    QFuture<void> f = future;
    f.then(QtFuture::Launch::Sync, [step] { (*step)(); }).onCanceled([step] { (*step)(); });
}

void QueueController::_later(qint64 ms, std::function<void()> fn) {
    auto id = std::make_shared<Scheduler::TimerId>(0);
    *id = _scheduler.after(ms, [this, id, fn = std::move(fn)] {
        _timers.erase(*id);
        fn();
    });
    _timers.insert(*id);
}

void QueueController::_changed() { emit changed(); }

void QueueController::_save() {
    _lastSaveAt = _clock.now();
    if (_onSave) _onSave(snapshot());
}

// The screen shows a message when it is notified, so saying something is a
// change of its own: a message said after the last notification of a command
// would otherwise wait for some unrelated change to be seen.
void QueueController::_say(const QString& text) {
    _message = text;
    ++_messageSerial;
    _changed();
}

void QueueController::_clearTail() {
    ++_tailGeneration;
    _tailPosition = -1.0;
}

std::optional<MusicTrack> QueueController::currentTrack() const {
    if (!_hasCurrent()) return std::nullopt;
    return _queue[std::size_t(_index)].track;
}

int QueueController::_firstPlayableWithId(const QString& id) const {
    for (std::size_t p = 0; p < _queue.size(); ++p) {
        if (_queue[p].track.id == id && _queue[p].track.playable()) return int(p);
    }
    return -1;
}

MusicTracks QueueController::queue() const {
    MusicTracks out;
    out.reserve(qsizetype(_queue.size()));
    for (const Entry& e : _queue) out.append(e.track);
    return out;
}

NowPlaying QueueController::nowPlaying() const {
    NowPlaying np;
    if (const auto t = currentTrack()) {
        np.title = t->title;
        np.album = t->album;
    }
    np.playing = _playing;
    return np;
}

// ---------------------------------------------------------------- starting

void QueueController::_start(int i, std::optional<int> historyPos, bool newPass) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (i < 0 || i >= int(_queue.size())) return;
    const MusicTrack track = _queue[std::size_t(i)].track;
    if (track.problem) {
        _say(track.title + QStringLiteral(": ") + *track.problem);
        return;
    }
    _index = i;
    _playing = true;
    _status.clear();
    _switching = true;
    const int generation = ++_playGeneration;
    _clearTail();
    _cachedUpcoming.reset();

    if (_shuffle) {
        if (newPass) _played.clear();
        _played.insert(track.id);
        if (!historyPos) {
            _history = _history.mid(0, _historyPos + 1);
            _history.append(track.id);
            _historyPos = int(_history.size()) - 1;
        } else {
            _historyPos = *historyPos;
        }
    }

    const Duration resumeAt = _resumeAt;
    _resumeAt = Duration(0);
    _loadedId = track.id;
    _save();
    _changed();
    _run(generation, track, resumeAt);
}

void QueueController::_run(int generation, const MusicTrack& track, Duration resumeAt) {
    auto playStep = [this, generation] {
        if (_playing) {
            _whenDone(_backend.play(), [this, generation] {
                if (_playGeneration == generation) _switching = false;
            });
        } else if (_playGeneration == generation) {
            _switching = false;
        }
    };
    _whenDone(_backend.load(track), [this, generation, resumeAt, playStep] {
        if (_playGeneration != generation) return;
        const auto duration = _backend.duration();
        if (resumeAt > Duration(0) && (!duration || resumeAt < *duration - std::chrono::seconds(1))) {
            _whenDone(_backend.seek(resumeAt), [this, generation, playStep] {
                if (_playGeneration == generation) playStep();
            });
        } else {
            playStep();
        }
    });
}

// ---------------------------------------------------------------- choosing

std::optional<QueueController::Upcoming> QueueController::_upcoming(bool wrap) {
    if (_queue.empty()) return std::nullopt;
    const int n = int(_queue.size());
    const bool w = wrap || _repeat == RepeatMode::all;
    if (_shuffle) {
        if (_cachedUpcoming && _cachedIndex == _index && _cachedLength == n) return _cachedUpcoming;
        _cachedUpcoming = _shufflePick(w);
        _cachedIndex = _index;
        _cachedLength = n;
        return _cachedUpcoming;
    }
    for (int k = 1; k <= n; ++k) {
        int p = _index + k;
        if (p >= n) {
            if (!w) break;
            p %= n;
        }
        if (_queue[std::size_t(p)].track.playable()) return Upcoming{std::nullopt, p, false};
    }
    return std::nullopt;
}

std::optional<QueueController::Upcoming> QueueController::_shufflePick(bool wrap) {
    if (_historyPos >= 0 && _historyPos + 1 < int(_history.size())) {
        const int p = _firstPlayableWithId(_history[_historyPos + 1]);
        if (p >= 0) return Upcoming{_historyPos + 1, p, false};
        _history = _history.mid(0, _historyPos + 1);
    }

    const int n = int(_queue.size());
    std::vector<int> candidates;
    for (int p = 0; p < n; ++p) {
        const MusicTrack& t = _queue[std::size_t(p)].track;
        if (t.playable() && p != _index && !_played.contains(t.id)) candidates.push_back(p);
    }
    if (!candidates.empty()) {
        return Upcoming{std::nullopt, candidates[_random.bounded(quint32(candidates.size()))], false};
    }
    if (!wrap) return std::nullopt;

    const auto current = currentTrack();
    for (int p = 0; p < n; ++p) {
        const MusicTrack& t = _queue[std::size_t(p)].track;
        if (t.playable() && (!current || t.id != current->id)) candidates.push_back(p);
    }
    if (candidates.empty()) {
        if (!current || !current->playable()) return std::nullopt;
        candidates.push_back(_index);
    }
    return Upcoming{std::nullopt, candidates[_random.bounded(quint32(candidates.size()))], true};
}

void QueueController::_preloadUpcoming() {
    if (_repeat == RepeatMode::one || !_loadedId) return;
    const auto c = _upcoming(false);
    if (!c) return;
    const MusicTrack& next = _queue[std::size_t(c->index)].track;
    const auto current = currentTrack();
    if (!current || next.id != current->id) _backend.preload(next);
}

// ---------------------------------------------------------------- commands

void QueueController::next() {
    if (_queue.empty()) return;
    const auto c = _upcoming(_repeat != RepeatMode::off);
    if (!c) {
        _status = QStringLiteral("End of queue");
        _say(QStringLiteral("End of queue"));
        _changed();
        return;
    }
    _start(c->index, c->historyPos, c->newPass);
}

void QueueController::previous() {
    if (_queue.empty()) return;
    if (_loadedId && _backend.position() > kRestartThreshold) {
        seekTo(Duration(0));
        return;
    }
    if (!_shuffle) {
        int p = _index - 1;
        if (p < 0) p = _repeat == RepeatMode::off ? 0 : int(_queue.size()) - 1;
        _start(p);
        return;
    }
    while (_historyPos > 0) {
        const int p = _firstPlayableWithId(_history[_historyPos - 1]);
        if (p >= 0) {
            _start(p, _historyPos - 1);
            return;
        }
        _history.removeAt(_historyPos - 1);
        --_historyPos;
    }
    if (!_loadedId)
        _start(std::max(_index, 0));
    else
        seekTo(Duration(0));
}

void QueueController::pause() {
    _playing = false;
    _clearTail();
    ++_playGeneration;
    _switching = false;
    _backend.pause();
    _save();
    _changed();
}

void QueueController::resume() {
    if (_queue.empty()) return;
    const auto current = currentTrack();
    if (current && _loadedId == current->id) {
        _playing = true;
        _status.clear();
        _backend.play();
        _changed();
        return;
    }
    _start(std::max(_index, 0));
}

void QueueController::togglePlayPause() {
    if (_queue.empty()) return;
    if (_playing)
        pause();
    else
        resume();
}

void QueueController::seekTo(Duration position) {
    if (!_loadedId) return;
    position = std::max(position, Duration(0));
    if (const auto d = _backend.duration()) position = std::min(position, *d);
    _backend.seek(position);
    _save();
}

void QueueController::seekBy(Duration offset) {
    if (!_loadedId) return;
    seekTo(_backend.position() + offset);
}

void QueueController::setVolume(double volume) {
    _volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    _backend.setVolume(_volume);
    _changed();
}

void QueueController::cycleRepeat() {
    switch (_repeat) {
    case RepeatMode::off: _repeat = RepeatMode::all; break;
    case RepeatMode::all: _repeat = RepeatMode::one; break;
    case RepeatMode::one: _repeat = RepeatMode::off; break;
    }
    _cachedUpcoming.reset();
    _preloadUpcoming();
    _save();
    _changed();
}

void QueueController::toggleShuffle() {
    _shuffle = !_shuffle;
    _cachedUpcoming.reset();
    _played.clear();
    const auto current = currentTrack();
    if (_shuffle && current) {
        _played.insert(current->id);
        _history = QStringList{current->id};
        _historyPos = 0;
    } else {
        _history.clear();
        _historyPos = -1;
    }
    _preloadUpcoming();
    _save();
    _changed();
}

void QueueController::onMediaCommand(MediaCommand command, std::optional<Duration>, bool) {
    switch (command) {
    case MediaCommand::play: resume(); break;
    case MediaCommand::pause:
    case MediaCommand::stop: pause(); break;
    case MediaCommand::next: next(); break;
    case MediaCommand::previous: previous(); break;
    case MediaCommand::seekBackward: seekBy(-Duration(kSeekStep)); break;
    case MediaCommand::seekForward: seekBy(Duration(kSeekStep)); break;
    }
}

// ---------------------------------------------------------------- track ends

QString QueueController::_finishKey() const {
    const auto current = currentTrack();
    return QStringLiteral("q:%1:%2").arg(_index).arg(current ? current->id : QString());
}

void QueueController::_stampAdvance(const QString& key) {
    _lastAdvanceKey = key;
    _lastAdvanceAt = _clock.now();
}

void QueueController::_finished() {
    if (!_playing || _switching) return;
    const QString key = _finishKey();
    if (key == _lastAdvanceKey && _lastAdvanceAt && _clock.now() - *_lastAdvanceAt < kDoubleEndMs) return;
    _switching = true;
    _clearTail();

    if (_repeat == RepeatMode::one) {
        const int generation = ++_playGeneration;
        _whenDone(_backend.seek(Duration(0)), [this, generation] {
            if (_playGeneration != generation) return;
            _whenDone(_backend.play(), [this, generation] {
                if (_playGeneration == generation) _switching = false;
            });
        });
        _stampAdvance(key);
        return;
    }

    if (const auto c = _upcoming(false)) {
        _start(c->index, c->historyPos, c->newPass);
        _stampAdvance(key);
        return;
    }

    _playing = false;
    _switching = false;
    _status = QStringLiteral("End of queue");
    _backend.pause();
    _backend.seek(Duration(0));
    _save();
    _stampAdvance(key);
    _changed();
}

bool QueueController::_atTail() const {
    const auto d = _backend.duration();
    if (!d || *d <= Duration(0)) return false;
    const Duration pos = _backend.position();
    return pos > std::chrono::milliseconds(50) && *d - pos <= std::chrono::milliseconds(600);
}

void QueueController::onEnded() {
    if (!_queue.empty()) _finished();
}

void QueueController::onPlayerPaused() {
    if (_playing && !_switching && _atTail()) {
        _finished();
    } else if (!_switching) {
        _save();
    }
}

void QueueController::onPosition(Duration position) {
    const auto duration = _backend.duration();
    if (_playing && !_switching && duration && *duration > Duration(0)) {
        const double pos = seconds(position);
        const double remaining = seconds(*duration) - pos;
        if (remaining < 0 || remaining > kTailWindowSeconds || pos < kTailMinPositionSeconds) {
            _clearTail();
        } else if (!(_tailPosition >= 0 && std::abs(pos - _tailPosition) < kTailStillSeconds)) {
            const int tail = ++_tailGeneration;
            _tailPosition = pos;
            _later(kTailWatchMs, [this, tail, pos] {
                if (_tailGeneration != tail || !_playing || _switching) return;
                if (std::abs(seconds(_backend.position()) - pos) <= kTailStillSeconds) _finished();
            });
        }
    }
    if (_playing && (!_lastSaveAt || _clock.now() - *_lastSaveAt >= kPlayingSaveMs)) _save();
}

void QueueController::onPlaying() {
    _errorStreak = 0;
    _switching = false;
    _preloadUpcoming();
}

void QueueController::onError(const QString& reason) {
    const auto current = currentTrack();
    const QString name = current ? current->title : QStringLiteral("Track");
    _status = QStringLiteral("Could not play ") + name;
    _say(reason == QLatin1String("format") ? name + QStringLiteral(u": this file’s format can’t play")
                                           : name + QStringLiteral(u": this file couldn’t be read"));
    _switching = false;
    _changed();

    const int n = int(_queue.size());
    if (!_playing || n < 2) return;
    ++_errorStreak;
    if (_errorStreak >= n) {
        _playing = false;
        _changed();
        return;
    }
    const auto c = _upcoming(false);
    if (!c) return;
    const quint64 serial = _queue[std::size_t(c->index)].serial;
    const int generation = _playGeneration;
    _later(kErrorSkipMs, [this, serial, generation, c] {
        if (!_playing || _playGeneration != generation) return;
        const int p = _positionOfSerial(serial);
        if (p >= 0) _start(p, c->historyPos, c->newPass);
    });
}

}  // namespace tovalin
