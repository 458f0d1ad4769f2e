#include "src/music/queue_controller.h"

#include "src/platform/ui_thread.h"

#include <algorithm>

namespace tovalin {

namespace {

constexpr qint64 kErrorSkipMs = 700;
const QString kNoAudioOutput = QStringLiteral("No audio output available");
constexpr qint64 kPlayingSaveMs = 5000;
constexpr auto kRestartThreshold = std::chrono::seconds(3);
constexpr auto kSeekStep = std::chrono::seconds(10);

}  // namespace

QueueController::QueueController(AudioBackend& backend, Scheduler& scheduler, SaveCallback onSave,
                                 std::optional<quint32> seed, QObject* parent)
    : QObject(parent),
      _order(seed),
      _transport(backend),
      _tail(
          backend, scheduler, [this] { return _transport.playing() && !_transport.switching(); },
          [this] { _finished(); }),
      _timers(scheduler),
      _clock(scheduler),
      _onSave(std::move(onSave)) {}

QueueController::~QueueController() = default;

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

NowPlaying QueueController::nowPlaying() const {
    NowPlaying np;
    if (const auto t = currentTrack()) {
        np.title = t->title;
        np.artist = t->artist;
        np.album = t->album;
        np.albumArtist = t->tags.albumArtist;
        np.trackNumber = t->tags.track;
        np.discNumber = t->tags.disc;
    }
    np.playing = playing();
    return np;
}

// ---------------------------------------------------------------- starting

void QueueController::_start(int i, std::optional<int> historyPos, bool newPass) {
    assertOwnerThread(this);
    if (i < 0 || i >= _order.size()) return;
    const MusicTrack track = _order.trackAt(i);
    if (track.problem) {
        _say(track.title + QStringLiteral(": ") + *track.problem);
        return;
    }
    _order.markStarted(i, historyPos, newPass);
    _status.clear();
    _tail.clear();
    _transport.start(track);
    _startedAt = _transport.position();
    _save();
    _changed();
}

void QueueController::_preloadUpcoming() {
    if (repeat() == RepeatMode::one || !loadedId()) return;
    const auto c = _order.upcoming(false);
    if (!c) return;
    const MusicTrack& next = _order.trackAt(c->index);
    const auto current = currentTrack();
    if (!current || next.id != current->id) _transport.preload(next);
}

// ---------------------------------------------------------------- commands

void QueueController::next() {
    assertOwnerThread(this);
    if (_order.empty()) return;
    const auto c = _order.upcoming(repeat() != RepeatMode::off);
    if (!c) {
        _status = QStringLiteral("End of queue");
        _say(QStringLiteral("End of queue"));
        return;
    }
    _startUpcoming(*c);
}

void QueueController::previous() {
    assertOwnerThread(this);
    if (_order.empty()) return;
    if (loadedId() && _transport.position() > kRestartThreshold) {
        seekTo(Duration(0));
        return;
    }
    if (const auto c = _order.previous()) {
        _startUpcoming(*c);
    } else if (!loadedId()) {
        _start(std::max(index(), 0));
    } else {
        seekTo(Duration(0));
    }
}

void QueueController::pause() {
    assertOwnerThread(this);
    _tail.clear();
    _transport.pause();
    _save();
    _changed();
}

void QueueController::resume() {
    assertOwnerThread(this);
    if (_order.empty()) return;
    const auto current = currentTrack();
    if (current && loadedId() == current->id) {
        _status.clear();
        _transport.resume();
        _changed();
        return;
    }
    _start(std::max(index(), 0));
}

void QueueController::togglePlayPause() {
    assertOwnerThread(this);
    if (_order.empty()) return;
    if (playing())
        pause();
    else
        resume();
}

void QueueController::seekTo(Duration position) {
    assertOwnerThread(this);
    if (_transport.seekTo(position)) _save();
}

void QueueController::seekBy(Duration offset) {
    assertOwnerThread(this);
    if (!loadedId()) return;
    seekTo(_transport.position() + offset);
}

void QueueController::setVolume(double volume) {
    assertOwnerThread(this);
    _transport.setVolume(volume);
    _changed();
}

void QueueController::cycleRepeat() {
    assertOwnerThread(this);
    _order.cycleRepeat();
    _preloadUpcoming();
    _save();
    _changed();
}

void QueueController::toggleShuffle() {
    assertOwnerThread(this);
    _order.toggleShuffle();
    _preloadUpcoming();
    _save();
    _changed();
}

void QueueController::onMediaCommand(MediaCommand command, std::optional<Duration>, bool) {
    assertOwnerThread(this);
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
    return QStringLiteral("q:%1:%2").arg(index()).arg(current ? current->id : QString());
}

void QueueController::_finished() {
    if (!playing() || switching()) return;
    const QString key = _finishKey();
    if (_tail.repeatsLastEnd(key)) return;
    _transport.beginSwitch();
    _tail.clear();

    if (repeat() == RepeatMode::one) {
        _transport.restart();
        _tail.stampEnd(key);
        return;
    }

    if (const auto c = _order.upcoming(false)) {
        _startUpcoming(*c);
        _tail.stampEnd(key);
        return;
    }

    // The index stays on the last track, so that play starts it again.
    _status = QStringLiteral("End of queue");
    _transport.stopAtEnd();
    _save();
    _tail.stampEnd(key);
    _changed();
}

void QueueController::onEnded() {
    assertOwnerThread(this);
    if (!_order.empty()) _finished();
}

void QueueController::onPlayerPaused() {
    assertOwnerThread(this);
    if (playing() && !switching() && _tail.atTail()) {
        _finished();
    } else if (!switching()) {
        _save();
    }
}

void QueueController::onPosition(Duration position) {
    assertOwnerThread(this);
    _tail.onPosition(position);
    if (playing() && (!_lastSaveAt || _clock.now() - *_lastSaveAt >= kPlayingSaveMs)) _save();
}

void QueueController::onPlaying() {
    assertOwnerThread(this);
    _errorStreak = 0;
    _transport.settle();
    _preloadUpcoming();
}

void QueueController::onError(const QString& reason) {
    assertOwnerThread(this);
    if (reason == QLatin1String("output")) {
        // Nowhere for the sound to go is no fault of the track: stay on it,
        // paused where it was to start (or had got to), and keep the saved
        // place; the next press of play tries again.
        // The engine may report the start done and then fail without a
        // position: the place is where the start began, or later if the
        // track did play (an output that went away).
        _tail.clear();
        _transport.reset(std::max(_transport.position(), _startedAt));
        _status = kNoAudioOutput;
        _say(kNoAudioOutput);
        return;
    }
    const auto current = currentTrack();
    const QString name = current ? current->title : QStringLiteral("Track");
    _status = QStringLiteral("Could not play ") + name;
    _transport.settle();
    _say(reason == QLatin1String("format") ? name + QStringLiteral(u": this file’s format can’t play")
                                           : name + QStringLiteral(u": this file couldn’t be read"));

    const int n = _order.size();
    if (!playing() || n < 2) return;
    ++_errorStreak;
    if (_errorStreak >= n) {
        _transport.giveUp();
        _changed();
        return;
    }
    const auto c = _order.upcoming(false);
    if (!c) return;
    // The same entry, not merely the same id: the queue may be edited while
    // the skip waits.
    const quint64 serial = _order.serialAt(c->index);
    const int generation = playGeneration();
    _timers.after(kErrorSkipMs, [this, serial, generation, c] {
        if (!playing() || playGeneration() != generation) return;
        const int p = _order.positionOfSerial(serial);
        if (p >= 0) _start(p, c->historyPos, c->newPass);
    });
}

}  // namespace tovalin
