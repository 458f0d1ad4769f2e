/*
 * Ties a queue controller to an audio backend, the system's media controls and a key-value store.
 * Backend events and media commands go into the controller; its changes come back through
 * _changed, which tells the listeners and pushes a fresh state to the system, while its snapshots
 * are written to the store. Cover art is looked up in the background, cached by track id, and
 * pushed once it arrives if that track is still current. The constructor only builds the parts;
 * start() does the wiring.
 */
#include "src/music/music_session.h"

#include "src/music/cover_art.h"
#include "src/music/mpv_audio_backend.h"
#include "src/music/queue_controller.h"
#include "src/music/snapshot_json.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "src/platform/ui_thread.h"

#include <QDir>
#include <QFutureWatcher>
#include <QUrl>

namespace tovalin {

std::unique_ptr<MusicSession> MusicSession::start(Options options) {
    Scheduler& scheduler = options.scheduler ? *options.scheduler : defaultScheduler();
    std::unique_ptr<AudioBackend> backend = std::move(options.backend);
    if (!backend) backend = std::make_unique<MpvAudioBackend>(scheduler);
    std::unique_ptr<MusicSession> session(new MusicSession(std::move(backend), scheduler, options.shuffleSeed));
    MusicSession* s = session.get();
    QueueController& c = *s->_controller;

    connect(&c, &QueueController::changed, s, &MusicSession::_changed);
    // The callbacks hold the controller by reference, which is why the destructor clears them
    // before the members go.
    AudioBackend& b = *s->_backend;
    b.onEnded = [&c] { c.onEnded(); };
    b.onPlayerPaused = [&c] { c.onPlayerPaused(); };
    b.onPlaying = [&c] { c.onPlaying(); };
    b.onError = [&c](const QString& reason) { c.onError(reason); };
    // Position takes the way through the session, which also decides when the system controls need
    // an update.
    b.onPosition = [s](Duration position) { s->_position(position); };

    s->_store = options.store;
    if (s->_store) {
        const auto saved = s->_store->getString(QString::fromLatin1(kLevellingKey));
        // Text that gives no levelling leaves the default in place. A saved value goes straight to
        // the backend, since setLevelling() would write it back to the store and emit a change.
        if (const auto l = saved ? levellingFromText(*saved) : std::nullopt) {
            s->_levelling = *l;
            b.setLevelling(*l);
        }
    }
    s->_coverDirectory = options.coverDirectory ? *options.coverDirectory : coverCacheDirectory();

    SystemMediaHandlers handlers;
    handlers.onCommand = [&c](MediaCommand command, std::optional<Duration> seekTo, bool fromHardwareKey) {
        c.onMediaCommand(command, seekTo, fromHardwareKey);
    };
    handlers.seekTo = [&c](Duration position) { c.seekTo(position); };
    handlers.seekBy = [&c](Duration offset) { c.seekBy(offset); };
    handlers.position = [&c] { return c.position(); };
    handlers.volume = [&c] { return c.volume(); };
    handlers.setVolume = [&c](double volume) { c.setVolume(volume); };
    std::unique_ptr<SystemMedia> media = options.systemMedia ? options.systemMedia(std::move(handlers), scheduler)
                                                             : SystemMedia::create(std::move(handlers), scheduler);
    // When no system media could be made, the do-nothing one from the constructor stays, so
    // _systemMedia can be called without a null check.
    if (media) s->_systemMedia = std::move(media);
    return session;
}

std::unique_ptr<MusicSession> MusicSession::start() { return start(Options{}); }

void MusicSession::setLevelling(Levelling levelling) {
    assertOwnerThread(this);
    // Setting the value already in force neither writes to the store nor emits a change.
    if (levelling == _levelling) return;
    _levelling = levelling;
    _backend->setLevelling(levelling);
    if (_store) _store->setString(QString::fromLatin1(kLevellingKey), levellingText(levelling));
    emit changed();
}

MusicSession::MusicSession(std::unique_ptr<AudioBackend> backend, Scheduler& scheduler,
                           std::optional<quint32> shuffleSeed)
    : _backend(std::move(backend)), _systemMedia(std::make_unique<NoSystemMedia>()) {
    // Built in the body because it needs the backend, which is already in its member by then.
    _controller = std::make_unique<QueueController>(
        *_backend, scheduler, [this](const QueueSnapshot& snapshot) { _persist(snapshot); }, shuffleSeed);
}

MusicSession::~MusicSession() {
    // The backend outlives the controller by a moment; nothing may reach the
    // controller through it meanwhile.
    _backend->onEnded = nullptr;
    _backend->onPlayerPaused = nullptr;
    _backend->onPlaying = nullptr;
    _backend->onError = nullptr;
    _backend->onPosition = nullptr;
    // The system media's handlers also refer to the controller, so they go while it still exists.
    _systemMedia.reset();
    // From here on, a change signalled by the controller can no longer run _changed on a session
    // being destroyed.
    disconnect(_controller.get(), nullptr, this, nullptr);
}

void MusicSession::_changed() {
    if (onMusicChanged) onMusicChanged();
    _pushSystem();
    emit changed();
}

void MusicSession::_position(Duration position) {
    // The controller takes the new position first, because _pushSystem reads it back from there.
    _controller->onPosition(position);
    const qint64 second = std::chrono::duration_cast<std::chrono::seconds>(position).count();
    // Positions within the same whole second are pushed once: 1.2 s and 1.9 s both give 1, and 2.0
    // s gives the next push. A seek into another second is pushed at once.
    if (second != _lastPushedSecond) {
        _lastPushedSecond = second;
        _pushSystem();
    }
}

void MusicSession::_pushSystem() {
    SystemMediaState state;
    state.nowPlaying = _nowPlayingWithArt();
    state.position = _controller->position();
    state.duration = _backend->duration();
    state.hasTrack = _controller->currentTrack().has_value();
    _systemMedia->update(state);
}

// Starts a lookup as a side effect when the current track's art is not yet known; the caller then
// gets the state without art, and a second push follows when the lookup ends.
NowPlaying MusicSession::_nowPlayingWithArt() {
    NowPlaying np = _controller->nowPlaying();
    const std::optional<MusicTrack> current = _controller->currentTrack();
    if (!current) return np;
    const auto cached = _artCache.constFind(current->id);
    if (cached != _artCache.constEnd()) {
        // A cached entry without a value means that no art was found, so the track is not looked
        // up again.
        if (*cached) np.artUri = **cached;
        return np;
    }
    _lookUpArt(*current);
    return np;
}

void MusicSession::_lookUpArt(const MusicTrack& track) {
    if (track.path.isEmpty() || track.path.startsWith(QLatin1String("content:"))) return;
    // _pushSystem comes through here about once a second during playback; without this check each
    // push would start another lookup for the same track until the first one ended.
    if (_artLookups.contains(track.id)) return;
    _artLookups.insert(track.id);
    const QString directory = _coverDirectory ? *_coverDirectory : QDir::tempPath();
    // The watcher is our child: a lookup that ends after the session is gone
    // reaches nobody.
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    // `track` may be gone by the time the lookup ends, so the lambda keeps its own copy of the id.
    const QString id = track.id;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        // A future that ended without a result has nothing to read, and counts as no art found.
        const std::optional<QString> found = watcher->future().isValid() && watcher->future().resultCount() > 0
                                                 ? watcher->result()
                                                 : std::nullopt;
        watcher->deleteLater();
        _artLookups.remove(id);
        // Cached before the push below, which reads the art from here; the other way round it
        // would start the lookup again.
        _artCache.insert(id, found ? std::optional<QString>(QUrl::fromLocalFile(*found).toString()) : std::nullopt);
        const std::optional<MusicTrack> current = _controller->currentTrack();
        // The queue may have moved on during the lookup; the art of another track is then just
        // cached.
        if (current && current->id == id) {
            _pushSystem();
            emit changed();
        }
    });
    // Set after the connection above, so that a lookup that finishes quickly is still noticed.
    watcher->setFuture(findCoverArtAsync(track.path, directory));
}

// An empty answer means either that no art exists or that the lookup is still running.
std::optional<QString> MusicSession::artFor(const MusicTrack& track) {
    assertOwnerThread(this);
    const auto cached = _artCache.constFind(track.id);
    if (cached != _artCache.constEnd()) return *cached;
    _lookUpArt(track);
    return std::nullopt;
}

void MusicSession::_persist(const QueueSnapshot& snapshot) {
    if (!_store) return;
    _store->setString(QString::fromLatin1(kStateKey), snapshotToJson(snapshot));
    const bool failing = _store->writeFailing();
    // saveFailed marks the turn from working to failing, not each failed write: fail, fail,
    // success, fail emits it twice.
    if (failing == _saveFailing) return;
    _saveFailing = failing;
    if (failing) emit saveFailed();
}

std::optional<QueueSnapshot> MusicSession::savedSnapshot() const {
    if (!_store) return std::nullopt;
    return snapshotFromJson(_store->getString(QString::fromLatin1(kStateKey)).value_or(QString()));
}

void MusicSession::restoreSaved(const MusicTracks& libraryTracks) {
    assertOwnerThread(this);
    // Without a store or a snapshot that can be read, the queue is left as it is.
    if (const std::optional<QueueSnapshot> saved = savedSnapshot()) _controller->restore(*saved, libraryTracks);
}

}  // namespace tovalin
