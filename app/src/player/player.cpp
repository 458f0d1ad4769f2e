#include "src/player/player.h"

#include "src/player/mpv_api.h"
#include "src/player/player_engine.h"
#include "src/platform/ui_thread.h"

#include <QByteArray>
#include <QDebug>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tovalin {
namespace {

// reply_userdata of the observed properties; requests use ids above these.
enum Observed : std::uint64_t { obsPause = 1, obsTimePos, obsDuration, obsEofReached, firstRequestId };

PlayerResult resultOf(const MpvApi* mpv, int rc) {
    if (rc >= 0) return {};
    return {QString::fromUtf8(mpv->errorString(rc))};
}

QFuture<PlayerResult> ready(PlayerResult result) { return QtFuture::makeReadyFuture(std::move(result)); }

std::chrono::microseconds fromSeconds(double seconds) {
    if (!(seconds > 0)) return std::chrono::microseconds{0};  // also NaN
    return std::chrono::microseconds{static_cast<std::int64_t>(seconds * 1e6 + 0.5)};
}

const mpv_node* mapValue(const mpv_node& node, const char* key) {
    if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list) return nullptr;
    for (int i = 0; i < node.u.list->num; ++i) {
        if (std::strcmp(node.u.list->keys[i], key) == 0) return &node.u.list->values[i];
    }
    return nullptr;
}

}  // namespace

Player::Player(const PlayerConfig& config, QObject* parent) : QObject(parent) {
    _replySeq = firstRequestId;
    _failureTimer.setSingleShot(true);
    _failureTimer.setInterval(250);
    connect(&_failureTimer, &QTimer::timeout, this, [this] {
        if (_failure) reportFailure();
    });
    _mpv = mpvApi(&_initError);
    if (!_mpv) {
        qDebug().noquote() << "TVLN player:" << _initError;
        return;
    }
    mpv_handle* h = makeEngine(*_mpv, config, _initError);
    if (!h) return;

    _mpv->requestLogMessages(h, config.logLevel.toUtf8().constData());
    _mpv->observeProperty(h, obsPause, "pause", MPV_FORMAT_FLAG);
    _mpv->observeProperty(h, obsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    _mpv->observeProperty(h, obsDuration, "duration", MPV_FORMAT_DOUBLE);
    _mpv->observeProperty(h, obsEofReached, "eof-reached", MPV_FORMAT_FLAG);
    _mpv->setWakeupCallback(h, &Player::onWakeup, this);
    const int rc = _mpv->initialize(h);
    if (rc < 0) {
        _mpv->setWakeupCallback(h, nullptr, nullptr);
        _initError = QStringLiteral("the playback engine did not start: ") + QString::fromUtf8(_mpv->errorString(rc));
        qDebug().noquote() << "TVLN player:" << _initError;
        _mpv->terminateDestroy(h);
        return;
    }
    _handle = h;
}

Player::~Player() {
    emit aboutToDispose();
    if (_handle) {
        // Clearing the callback waits for a running one to return, so no
        // queued call can be posted for this object after this line.
        _mpv->setWakeupCallback(_handle, nullptr, nullptr);
        _mpv->terminateDestroy(_handle);
        _handle = nullptr;
    }
    // Unfinished promises are cancelled by their destructors; continuations
    // made with a context object never run for a dead player.
}

void Player::onWakeup(void* self) {
    // Runs on one of libmpv's threads: no libmpv call and no state here.
    auto* player = static_cast<Player*>(self);
    if (player->_wakeupPosted.exchange(true)) return;
    QMetaObject::invokeMethod(player, &Player::drainEvents, Qt::QueuedConnection);
}

void Player::drainEvents() {
    assertOwnerThread(this);
    // Cleared before draining: a wakeup that arrives meanwhile posts again.
    _wakeupPosted.store(false);
    while (_handle) {
        const mpv_event* event = _mpv->waitEvent(_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        handleEvent(*event);
    }
    // The engine's messages explaining a failure ("Failed to recognize file
    // format.", "Failed to open ...") reach this client after its END_FILE
    // as often as before it: wait a little for them when none came yet.
    if (_failure) {
        if (!_lastErrorLog.isEmpty())
            reportFailure();
        else if (!_failureTimer.isActive())
            _failureTimer.start();
    }
}

void Player::reportFailure() {
    _failureTimer.stop();
    const Failure failure = *_failure;
    _failure.reset();
    const QString text = _lastErrorLog.isEmpty() ? resultOf(_mpv, failure.code).error : _lastErrorLog;
    if (_open && _open->entryId == failure.entryId) finishOpen({text});
    if (failure.current) emit error(text);
}

void Player::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event.data);
        if (message->log_level <= MPV_LOG_LEVEL_ERROR) _lastErrorLog = QString::fromUtf8(message->text).trimmed();
        emit logMessage(QString::fromUtf8(message->prefix), QString::fromUtf8(message->level),
                        QString::fromUtf8(message->text));
        break;
    }
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
        handleCommandReply(event);
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        // Only the duration is asked for, and it reads like its observation.
        if (event.reply_userdata == obsDuration && event.error >= 0) handlePropertyChange(event);
        break;
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<const mpv_event_start_file*>(event.data);
        // The reply to loadfile precedes its START_FILE in the event queue;
        // an open whose reply carried no entry id takes the next file started.
        if (_open && _open->entryId == 0 && _open->reply == 0) _open->entryId = start->playlist_entry_id;
        if (_failure) reportFailure();
        _entryId = start->playlist_entry_id;
        _lastErrorLog.clear();
        resetFileState();
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (_entryId == 0) break;  // the file an open() just replaced
        _loaded = true;
        if (!_durationAsked) {
            _durationAsked = true;
            _mpv->getPropertyAsync(_handle, obsDuration, "duration", MPV_FORMAT_DOUBLE);
        }
        if (_open && _open->entryId == _entryId) finishOpen({});
        updatePlaying();
        break;
    case MPV_EVENT_VIDEO_RECONFIG:
        // The video chain was set up for the current file: the frames from
        // here on are its own.
        if (_loaded) _videoReconfigured = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (_loaded) {
            _started = true;
            updatePlaying();
        }
        break;
    case MPV_EVENT_END_FILE:
        handleEndFile(event);
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    case MPV_EVENT_SHUTDOWN:
        // Not asked for by this program; leave the handle to the destructor.
        break;
    default:
        break;
    }
}

void Player::handleCommandReply(const mpv_event& event) {
    if (_open && event.reply_userdata == _open->reply) {
        if (event.error < 0) {
            finishOpen(resultOf(_mpv, event.error));
            return;
        }
        _open->reply = 0;
        if (event.event_id == MPV_EVENT_COMMAND_REPLY) {
            const auto* reply = static_cast<const mpv_event_command*>(event.data);
            const mpv_node* id = mapValue(reply->result, "playlist_entry_id");
            if (id && id->format == MPV_FORMAT_INT64) _open->entryId = id->u.int64;
        }
        return;
    }
    if (event.reply_userdata == _pauseReply && event.error >= 0) {
        // The engine took the latest pause request: its flag is that now,
        // before the (later) property notification says so.
        _paused = _wantPaused;
        updatePlaying();
    }
    auto it = _replies.find(event.reply_userdata);
    if (it == _replies.end()) return;
    QPromise<PlayerResult> promise = std::move(it->second);
    _replies.erase(it);
    promise.addResult(resultOf(_mpv, event.error));
    promise.finish();
}

void Player::handleEndFile(const mpv_event& event) {
    const auto* end = static_cast<const mpv_event_end_file*>(event.data);
    // Our own "loadfile replace" and "stop" end the previous entry with
    // reason stop, and an entry other than the current one says nothing
    // about what plays now.
    const bool current = end->playlist_entry_id == _entryId;
    if (end->reason == MPV_END_FILE_REASON_ERROR) {
        // Reported once the drain has collected the engine's messages.
        if (current || (_open && _open->entryId == end->playlist_entry_id))
            _failure = Failure{end->playlist_entry_id, end->error, current};
    } else if (_open && _open->entryId == end->playlist_entry_id) {
        if (end->reason == MPV_END_FILE_REASON_STOP || end->reason == MPV_END_FILE_REASON_QUIT)
            finishOpen({QStringLiteral("stopped")});
        else
            finishOpen({QStringLiteral("loading failed")});
    }
    if (!current) return;
    const bool wasLoaded = _loaded;
    if (end->reason == MPV_END_FILE_REASON_EOF && wasLoaded) {
        // Reached only when keep-open did not hold the file (for example a
        // stream that ended early); a file that never loaded did not play.
        setCompleted(true);
    }
    _loaded = false;
    _started = false;
    updatePlaying();
    if (_position.count() != 0) {
        _position = Duration{0};
        emit positionChanged(_position);
    }
    if (_duration.count() != 0) {
        _duration = Duration{0};
        emit durationChanged(_duration);
    }
}

void Player::handlePropertyChange(const mpv_event& event) {
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    const bool has = property->format != MPV_FORMAT_NONE && property->data;
    switch (event.reply_userdata) {
    case obsPause:
        _paused = has ? *static_cast<const int*>(property->data) != 0 : true;
        updatePlaying();
        break;
    case obsTimePos: {
        if (!_loaded) break;
        const Duration position = has ? fromSeconds(*static_cast<const double*>(property->data)) : Duration{0};
        if (position == _position) break;
        _position = position;
        emit positionChanged(_position);
        break;
    }
    case obsDuration: {
        if (_open && _entryId == 0) break;  // still the replaced file's
        const Duration duration = has ? fromSeconds(*static_cast<const double*>(property->data)) : Duration{0};
        if (duration == _duration) break;
        _duration = duration;
        emit durationChanged(_duration);
        break;
    }
    case obsEofReached:
        // keep-open holds the file at its end: this flag is the end of file.
        if (_loaded) setCompleted(has && *static_cast<const int*>(property->data) != 0);
        break;
    default:
        break;
    }
}

void Player::finishOpen(const PlayerResult& result) {
    if (!_open) return;
    QPromise<PlayerResult> promise = std::move(_open->promise);
    _open.reset();
    promise.addResult(result);
    promise.finish();
}

void Player::updatePlaying() {
    // The engine delivers property changes after its queued events, so its
    // pause flag can still be the old file's when the new one has started:
    // what was last asked for (open and pause() ask for a pause) gates it.
    // keep-open holds a finished file without always pausing it.
    const bool playing = _loaded && _started && !_paused && !_wantPaused && !_completed;
    if (playing == _playing) return;
    _playing = playing;
    emit playingChanged(_playing);
}

void Player::setCompleted(bool completed) {
    if (completed == _completed) return;
    _completed = completed;
    // Playing drops first, so that a listener to completion sees a stopped
    // player.
    updatePlaying();
    emit completedChanged(_completed);
}

void Player::resetFileState() {
    _loaded = false;
    _videoReconfigured = false;
    _started = false;
    updatePlaying();
    setCompleted(false);
    if (_position.count() != 0) {
        _position = Duration{0};
        emit positionChanged(_position);
    }
}

QFuture<PlayerResult> Player::track(int rc, std::uint64_t reply) {
    if (rc < 0) return ready(resultOf(_mpv, rc));
    QPromise<PlayerResult> promise;
    promise.start();
    QFuture<PlayerResult> future = promise.future();
    _replies.emplace(reply, std::move(promise));
    return future;
}

QFuture<PlayerResult> Player::command(std::initializer_list<QByteArray> args) {
    assertOwnerThread(this);
    if (!_handle) return ready({_initError});
    std::vector<const char*> argv;
    for (const QByteArray& arg : args) argv.push_back(arg.constData());
    argv.push_back(nullptr);
    const std::uint64_t reply = nextReply();
    return track(_mpv->commandAsync(_handle, reply, argv.data()), reply);
}

QFuture<PlayerResult> Player::setFlag(const char* name, bool value) {
    assertOwnerThread(this);
    if (!_handle) return ready({_initError});
    int flag = value ? 1 : 0;
    const std::uint64_t reply = nextReply();
    if (std::strcmp(name, "pause") == 0) _pauseReply = reply;
    return track(_mpv->setPropertyAsync(_handle, reply, name, MPV_FORMAT_FLAG, &flag), reply);
}

PlayerResult Player::setEngineProperty(const QString& name, const QString& value) {
    assertOwnerThread(this);
    if (!_handle) return {_initError};
    return resultOf(_mpv, _mpv->setPropertyString(_handle, name.toUtf8().constData(), value.toUtf8().constData()));
}

QFuture<PlayerResult> Player::setEnginePropertyAsync(const QString& name, const QString& value) {
    assertOwnerThread(this);
    if (!_handle) return ready({_initError});
    const QByteArray text = value.toUtf8();
    // libmpv copies the value before the call returns.
    const char* data = text.constData();
    const std::uint64_t reply = nextReply();
    return track(_mpv->setPropertyAsync(_handle, reply, name.toUtf8().constData(), MPV_FORMAT_STRING, &data), reply);
}

QFuture<PlayerResult> Player::open(const QString& path) {
    assertOwnerThread(this);
    if (!_handle) {
        // Told like any file that fails, and after this call returns.
        QMetaObject::invokeMethod(
            this, [this, text = _initError] { emit error(text); }, Qt::QueuedConnection);
        return ready({_initError});
    }
    finishOpen({QStringLiteral("stopped")});
    _path = path;
    ++_openSerial;
    _openedAt.start();
    // From here on the state describes the new file: what the engine still
    // has queued about the old entry (its position, its end) is not current.
    _entryId = 0;
    _wantPaused = true;
    _lastErrorLog.clear();
    _failure.reset();
    _failureTimer.stop();
    resetFileState();
    if (_duration.count() != 0) {
        _duration = Duration{0};
        emit durationChanged(_duration);
    }
    // The new file's duration is asked for once it is loaded: when it equals
    // the old file's, the observed property does not change and says nothing.
    _durationAsked = false;
    // Requests of one client run in the order they were made: the file
    // starts paused.
    (void)setFlag("pause", true);
    const QByteArray file = path.toUtf8();
    const char* argv[] = {"loadfile", file.constData(), "replace", nullptr};
    const std::uint64_t reply = nextReply();
    const int rc = _mpv->commandAsync(_handle, reply, argv);
    if (rc < 0) return ready(resultOf(_mpv, rc));
    _open.emplace();
    _open->reply = reply;
    _open->promise.start();
    return _open->promise.future();
}

QFuture<PlayerResult> Player::play() {
    // Playing is reported once the engine confirms it.
    _wantPaused = false;
    return setFlag("pause", false);
}

QFuture<PlayerResult> Player::pause() {
    // Not reported here but when the engine confirms it, so that listeners
    // are never called back from inside this call.
    _wantPaused = true;
    return setFlag("pause", true);
}

QFuture<PlayerResult> Player::playOrPause() { return _playing ? pause() : play(); }

QFuture<PlayerResult> Player::stop() {
    _path.clear();
    return command({"stop"});
}

QFuture<PlayerResult> Player::seek(Duration position) {
    const double seconds = static_cast<double>(std::max<std::int64_t>(0, position.count())) / 1e6;
    // Shown at once, so that a position read right after the seek agrees
    // with it before the engine reports back.
    if (_loaded && fromSeconds(seconds) != _position) {
        _position = fromSeconds(seconds);
        emit positionChanged(_position);
    }
    return command({"seek", QByteArray::number(seconds, 'f', 6), "absolute"});
}

QFuture<PlayerResult> Player::setVolume(double volume) {
    assertOwnerThread(this);
    if (!_handle) return ready({_initError});
    _volume = std::clamp(volume, 0.0, 100.0);
    double value = _volume;
    const std::uint64_t reply = nextReply();
    return track(_mpv->setPropertyAsync(_handle, reply, "volume", MPV_FORMAT_DOUBLE, &value), reply);
}

QFuture<PlayerResult> Player::setLoopMode(LoopMode mode) {
    assertOwnerThread(this);
    if (!_handle) return ready({_initError});
    (void)command({"set", "loop-playlist", "no"});
    return command({"set", "loop-file", mode == LoopMode::file ? "inf" : "no"});
}

}  // namespace tovalin
