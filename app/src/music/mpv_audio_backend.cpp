/*
 * Plays one track at a time on two players that trade roles. A preloaded track runs silently in
 * the spare, and loading the same key swaps the two pointers where another track would be opened
 * in the active player. Player signals pass through handlers that let only the loaded track's
 * events reach the callbacks. Loading, playing, pausing and unloading each raise a token, which
 * disarms the watchdogs of earlier plays. Players are made on first need, so code that can run
 * earlier tests the pointers first.
 */
#include "src/music/mpv_audio_backend.h"
#include "src/platform/ui_thread.h"

#include "src/platform/scheduler.h"
#include "src/player/player.h"

#include <QPromise>
#include <algorithm>
#include <vector>

namespace tovalin {
namespace {

constexpr qint64 warmWaitMs = 2000;      // load() waiting for a running warm-up
constexpr qint64 durationWaitMs = 2000;  // load() waiting for the duration
constexpr qint64 warmPlayWaitMs = 1500;  // a warm-up waiting for the engine to play
constexpr qint64 oldTrackTailMs = 50;    // the old track sounds on after a swap
// Time from play() to the watchdog's check in _watchPlay().
constexpr qint64 playWatchMs = 4000;
constexpr qint64 watchQuietMs = 5000;    // at most one watchdog report per this
constexpr qint64 endAfterErrorMs = 2000; // an end this soon after an error is dropped

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

QFuture<void> toVoid(QFuture<PlayerResult> future, QObject* context) {
    return continueOnUi(future, context, [](const PlayerResult&) {});
}

// A one-shot completion shared by whoever may finish it first.
struct Latch {
    QPromise<void> promise;
    bool finished = false;
    // Zero means no timer was set, and finish() then has nothing to cancel.
    Scheduler::TimerId timer = 0;
    std::vector<QMetaObject::Connection> connections;

    // The flag is set first, so a timer and a signal that both arrive complete the promise once.
    // The connected lambdas share ownership of the latch, and disconnecting them lets it be freed.
    void finish(Scheduler& scheduler) {
        if (finished) return;
        finished = true;
        if (timer) scheduler.cancel(timer);
        for (const auto& connection : connections) QObject::disconnect(connection);
        promise.finish();
    }
};

}  // namespace

QString audioErrorReason(const QString& text) {
    // libmpv fails a file whose sound has nowhere to go ("audio output
    // initialization failed"): no fault of the file.
    const QString lowered = text.toLower();
    // Tested before the format words: "unsupported audio output" gives "output", although
    // "unsupported" alone would give "format".
    if (lowered.contains(QLatin1String("audio output")) || lowered.contains(QLatin1String("audio device")))
        return QStringLiteral("output");
    static const char* const formatWords[] = {"recognize file format", "unsupported", "codec",
                                              "decoder",               "no audio",    "invalid data"};
    const QString lower = text.toLower();
    for (const char* word : formatWords) {
        if (lower.contains(QLatin1String(word))) return QStringLiteral("format");
    }
    return QStringLiteral("read");
}

MpvAudioBackend::MpvAudioBackend(Scheduler& scheduler, std::vector<std::pair<QString, QString>> engineOptions,
                                 QObject* parent)
    : QObject(parent), _scheduler(scheduler), _engineOptions(std::move(engineOptions)) {}

void MpvAudioBackend::_ensurePlayers() {
    // Both players are made together, so _first stands for the pair; afterwards _active and _spare
    // only trade places and are never null again.
    if (_first) return;
    _first = _newPlayer(_engineOptions);
    _second = _newPlayer(_engineOptions);
    _active = _first.get();
    _spare = _second.get();
    _listen(_active);
    _listen(_spare);
}

// Making the players is lazy set-up, not a change a caller can observe.
const Player& MpvAudioBackend::activePlayer() const {
    const_cast<MpvAudioBackend*>(this)->_ensurePlayers();
    return *_active;
}

const Player& MpvAudioBackend::sparePlayer() const {
    const_cast<MpvAudioBackend*>(this)->_ensurePlayers();
    return *_spare;
}

MpvAudioBackend::~MpvAudioBackend() = default;

QString MpvAudioBackend::_key(const MusicTrack& track) { return track.path.isEmpty() ? track.id : track.path; }

std::unique_ptr<Player> MpvAudioBackend::_newPlayer(const std::vector<std::pair<QString, QString>>& engineOptions) {
    PlayerConfig config;
    config.vo = QStringLiteral("null");
    config.logLevel = QStringLiteral("error");
    config.demuxerMaxBytes = 32 * 1024 * 1024;
    config.allowedProtocols = defaultAllowedProtocols();
    // Audio only: cover pictures inside the files are not decoded.
    config.options = {{QStringLiteral("vid"), QStringLiteral("no")}};
    config.options.insert(config.options.end(), engineOptions.begin(), engineOptions.end());
    auto player = std::make_unique<Player>(config, this);
    (void)player->setEngineProperty(QStringLiteral("audio-buffer"), QStringLiteral("1.0"));
    (void)player->setVolume(_volume * 100);
    // A levelling chosen before the players existed takes effect here.
    for (const auto& [name, value] : levellingOptions(_levelling)) (void)player->setEngineProperty(name, value);
    return player;
}

void MpvAudioBackend::setLevelling(Levelling levelling) {
    _levelling = levelling;
    if (!_first) return;  // the players take it when they are made
    // The spare needs the options too, because a swap makes it active without setting them again.
    for (Player* player : {_first.get(), _second.get()}) {
        for (const auto& [name, value] : levellingOptions(levelling)) (void)player->setEngineProperty(name, value);
    }
}

// Both players are connected once. The handlers compare the player with _active when a signal
// arrives, so a swap needs no reconnecting and the silent start of a warm-up never reaches
// onPlaying.
void MpvAudioBackend::_listen(Player* player) {
    connect(player, &Player::playingChanged, this, [this, player](bool playing) {
        if (!_current(player)) return;
        if (playing) {
            // Tells the watchdog that this play() did start, even if the track has stopped by the
            // time it looks.
            _startedToken = _playToken;
            if (onPlaying) onPlaying();
        } else if (onPlayerPaused) {
            onPlayerPaused();
        }
    });
    connect(player, &Player::completedChanged, this, [this, player](bool completed) {
        // With an error at 10000 ms, an end at 11999 is dropped and one at 12000 is passed on.
        if (!completed || !_current(player) || _errorWithin(endAfterErrorMs)) return;
        if (onEnded) onEnded();
    });
    connect(player, &Player::positionChanged, this, [this, player](Duration position) {
        if (!_current(player)) return;
        _position = position;
        if (onPosition) onPosition(position);
    });
    connect(player, &Player::error, this, [this, player](const QString& text) {
        if (player == _spare) {
            // The warmed track is not usable; load() will open it normally.
            _spareKey.reset();
            return;
        }
        if (!_current(player)) return;
        _lastErrorAt = _scheduler.nowMs();
        if (onError) onError(audioErrorReason(text));
    });
}

bool MpvAudioBackend::_errorWithin(qint64 ms) const {
    // False while no error is recorded, as after load(), which clears the time.
    return _lastErrorAt && _scheduler.nowMs() - *_lastErrorAt < ms;
}

QFuture<void> MpvAudioBackend::load(const MusicTrack& track) {
    assertOwnerThread(this);
    _ensurePlayers();
    ++_playToken;
    const QString key = _key(track);
    // An error of the previous track must not swallow the end of this one.
    _lastErrorAt.reset();
    // The wait is bounded, and _finishLoad() compares the key again afterwards: a spare that
    // failed meanwhile has lost its key, so the track is opened normally.
    if (_spareKey == key && _warming) {
        return continueOnUi(_waitAtMost(*_warming, warmWaitMs), this,
                            [this, track, key] { return _finishLoad(track, key); })
            .unwrap();
    }
    return _finishLoad(track, key);
}

QFuture<void> MpvAudioBackend::_finishLoad(const MusicTrack& track, const QString& key) {
    if (_spareKey == key) {
        std::swap(_active, _spare);
        // The spare now holds the old track. Clearing the key also makes valid() false in _warm(),
        // so a step still pending leaves the player alone.
        _spareKey.reset();
        _trackLoaded = true;
        _swapped = true;
        // Position signals were ignored while this player was the spare, so the value is fetched
        // from it.
        _position = _active->position();
        // The warm-up restored the volume of its own time; the user may have
        // changed it since.
        if (_active->volume() != _volume * 100) (void)_active->setVolume(_volume * 100);
        Player* old = _spare;
        if (old->playing()) {
            std::weak_ptr<int> alive = _alive;
            _scheduler.after(oldTrackTailMs, [alive, old] {
                if (!alive.expired()) (void)old->pause();
            });
        }
    } else {
        // Set before open(), since _current() would otherwise discard the signals and errors of
        // the opening.
        _trackLoaded = true;
        _swapped = false;
        (void)_active->open(track.path);
    }
    if (!_swapped) _position = Duration{0};
    return _waitForDuration();
}

QFuture<void> MpvAudioBackend::_waitForDuration() {
    Player* player = _active;
    // A warmed track whose duration is already known completes the load at once.
    if (player->duration() >= Duration{1}) return done();
    // A file that fails never gets a duration: its error ends the wait too.
    return _waitForPlayer(
        player, &Player::durationChanged, [player] { return player->duration() > Duration{0}; }, durationWaitMs,
        &Player::error);
}

// The condition is tested only when the signal fires: a durationChanged that leaves the duration
// at zero keeps waiting. A condition that already holds is not noticed here, which is why
// _waitForDuration() tests it first.
template <typename Signal, typename Done, typename Also>
QFuture<void> MpvAudioBackend::_waitForPlayer(Player* player, Signal signal, Done isDone, qint64 ms, Also also) {
    auto latch = std::make_shared<Latch>();
    latch->promise.start();
    QFuture<void> future = latch->promise.future();
    std::weak_ptr<int> alive = _alive;
    latch->timer = _scheduler.after(ms, [alive, latch, this] {
        if (!alive.expired()) latch->finish(_scheduler);
    });
    latch->connections.push_back(connect(player, signal, this, [this, latch, isDone] {
        if (isDone()) latch->finish(_scheduler);
    }));
    latch->connections.push_back(connect(player, also, this, [this, latch] { latch->finish(_scheduler); }));
    return future;
}

// A time-out ends only the returned future; the one passed in runs on, and its later completion
// finds the latch finished.
QFuture<void> MpvAudioBackend::_waitAtMost(QFuture<void> future, qint64 ms) {
    auto latch = std::make_shared<Latch>();
    latch->promise.start();
    QFuture<void> result = latch->promise.future();
    std::weak_ptr<int> alive = _alive;
    latch->timer = _scheduler.after(ms, [alive, latch, this] {
        if (!alive.expired()) latch->finish(_scheduler);
    });
    continueOnUi(future, this, [this, latch] { latch->finish(_scheduler); });
    return result;
}

QFuture<void> MpvAudioBackend::play() {
    assertOwnerThread(this);
    _ensurePlayers();
    const int token = ++_playToken;
    Player* player = _active;
    // Armed before the command is given, so a command that never completes is watched as well.
    _watchPlay(token, player);
    return toVoid(player->play(), this);
}

void MpvAudioBackend::_watchPlay(int token, Player* player) {
    std::weak_ptr<int> alive = _alive;
    _scheduler.after(playWatchMs, [this, alive, token, player] {
        if (alive.expired()) return;
        // A later load(), play(), pause() or unload() has raised the token, and this check then no
        // longer applies.
        if (_playToken != token || player != _active || !_trackLoaded || player->playing()) return;
        // A track that started and has simply ended (or was paused by the
        // engine at its end) did start: only a track that never played is
        // reported.
        if (_startedToken == token) return;
        // If the player reported an error 1000 ms after play(), this check at 4000 ms finds it
        // 3000 ms old and stays silent.
        if (_errorWithin(watchQuietMs)) return;
        // The report counts as an error too, so an end signal in the next two seconds is dropped.
        _lastErrorAt = _scheduler.nowMs();
        if (onError) onError(QStringLiteral("read"));
    });
}

void MpvAudioBackend::pause() {
    assertOwnerThread(this);
    // Without a new token, the watchdog would report a track paused before it started as
    // unreadable.
    ++_playToken;
    if (_active) (void)_active->pause();
}

QFuture<void> MpvAudioBackend::seek(Duration position) {
    assertOwnerThread(this);
    _position = position;
    // Without players the position is only remembered, and the next load() replaces it.
    if (!_active) return done();
    return toVoid(_active->seek(position), this);
}

void MpvAudioBackend::setVolume(double volume) {
    assertOwnerThread(this);
    // A request of 1.3 is stored as 1.0 and reaches the players as 100.
    _volume = std::clamp(volume, 0.0, 1.0);
    // Players made later start at this volume.
    if (!_active) return;
    (void)_active->setVolume(_volume * 100);
    // A running warm-up keeps the spare silent and sets the volume itself
    // when it ends.
    if (!(_spareKey && !_warmingDone)) (void)_spare->setVolume(_volume * 100);
}

QFuture<void> MpvAudioBackend::preload(const std::optional<MusicTrack>& track) {
    assertOwnerThread(this);
    if (!track) {
        if (_spareKey && _spare) {
            // Cleared before stop(), so that pending steps of the warm-up find valid() false and
            // do not start the player again.
            _spareKey.reset();
            (void)_spare->stop();
        }
        return done();
    }
    const QString key = _key(*track);
    // Returns at once even if that warm-up is still running; load() waits on _warming itself.
    if (_spareKey == key) return done();
    _ensurePlayers();
    // Key and generation must be set before _warm(), which captures the generation and checks the
    // key after each wait.
    _spareKey = key;
    _warmingDone = false;
    ++_warmGeneration;
    QFuture<void> warming = _warm(_spare, *track, key);
    _warming = warming;
    return warming;
}

QFuture<void> MpvAudioBackend::_warm(Player* player, const MusicTrack& track, const QString& key) {
    // Checked after each wait, because meanwhile a load() may have made this player active or
    // another preload() may have claimed it.
    const auto valid = [this, player, key] { return player == _spare && _spareKey == key; };
    const int generation = _warmGeneration;
    QFuture<void> playing = continueOnUi(player->open(track.path), this, [this, player, valid](const PlayerResult&) {
                                if (!valid()) return done();
                                (void)player->setVolume(0);
                                (void)player->play();
                                return _waitForPlayer(
                                    player, &Player::playingChanged, [player] { return player->playing(); },
                                    warmPlayWaitMs, &Player::error);
                            }).unwrap();
    return continueOnUi(playing, this, [this, player, valid, generation] {
        if (valid()) {
            (void)player->pause();
            (void)player->seek(Duration{0});
            (void)player->setVolume(_volume * 100);
        }
        // If warm-up 1 ends after warm-up 2 has begun, 1 differs from 2 and the flag stays false,
        // so setVolume() still leaves the spare silent.
        if (generation == _warmGeneration) _warmingDone = true;
    });
}

void MpvAudioBackend::unload() {
    assertOwnerThread(this);
    ++_playToken;
    // Cleared before the players stop, so that signals caused by stopping do not reach the
    // callbacks.
    _trackLoaded = false;
    _spareKey.reset();
    _position = Duration{0};
    if (!_active) return;
    (void)_active->stop();
    (void)_spare->stop();
}

std::optional<Duration> MpvAudioBackend::duration() const {
    // The active player may still hold a duration after unload(), so the loaded flag decides
    // first.
    if (!_trackLoaded || !_active || _active->duration() <= Duration{0}) return std::nullopt;
    return _active->duration();
}

}  // namespace tovalin
