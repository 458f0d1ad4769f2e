/*
 * Bridges the music player and MPRIS clients in both directions. State comes in through update(),
 * is kept in _state with the time it was true, and goes out as a PropertiesChanged signal holding
 * just the differences from _published. Requests from the bus arrive through the player adaptor,
 * are checked where they depend on the track, and go on to the handlers. An accepted seek is then
 * announced with Seeked, which also rebases the stored position so that the next update() is not
 * taken for another jump.
 */
#include "src/music/system_media/mpris/mpris_system_media.h"

#include "src/music/system_media/mpris/mpris_player_adaptor.h"
#include "src/music/system_media/mpris/mpris_root_adaptor.h"
#include "src/platform/scheduler.h"
#include "src/platform/ui_thread.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>
#include <cmath>

namespace tovalin {

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A pushed position further than this from where playback should be by now
// is taken for a seek. Positions arrive about once a second, and an engine
// that stalls while buffering lags by less.
constexpr auto kSeekJump = std::chrono::milliseconds(2500);

// Duration counts microseconds, the unit MPRIS uses, so no scaling is needed here or when a
// client's number is made into a Duration.
qlonglong micros(Duration d) { return qlonglong(d.count()); }

}  // namespace

const QString MprisSystemMedia::kBusName = QStringLiteral("org.mpris.MediaPlayer2.tovalin");
const QString MprisSystemMedia::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

SystemMedia::Start MprisSystemMedia::start(SystemMediaHandlers handlers, Scheduler& scheduler, QDBusConnection bus) {
    if (!bus.isConnected()) {
        const QDBusError error = bus.lastError();
        return {nullptr, error.isValid() ? QStringLiteral("no session bus: ") + error.message()
                                         : QStringLiteral("no session bus")};
    }
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<MprisSystemMedia> media(new MprisSystemMedia(std::move(handlers), scheduler, bus));
    // The object goes first, so that clients find it as soon as they see the name.
    if (!bus.registerObject(kObjectPath, media.get(), QDBusConnection::ExportAdaptors))
        return {nullptr, QStringLiteral("the object path %1 is taken on the bus").arg(kObjectPath)};
    QString name = kBusName;
    if (!bus.registerService(name)) {
        // With process id 4321 the second attempt asks for
        // org.mpris.MediaPlayer2.tovalin.instance4321.
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name))
            return {nullptr, QStringLiteral("cannot own the bus name %1: %2").arg(name, bus.lastError().message())};
    }
    media->_busName = name;
    // The baseline for _publish(): the first update() announces only what differs from the state
    // without a track.
    media->_published = media->playerProperties();
    return {std::move(media), QString()};
}

MprisSystemMedia::MprisSystemMedia(SystemMediaHandlers handlers, Scheduler& scheduler, QDBusConnection bus)
    : _handlers(std::move(handlers)), _scheduler(scheduler), _bus(std::move(bus)) {
    // Both adaptors must be children before start() registers the object, because ExportAdaptors
    // exposes the adaptors attached to it. As children they are deleted with it.
    new MprisRootAdaptor(this);
    _player = new MprisPlayerAdaptor(*this);
    _stateAtMs = _scheduler.nowMs();
}

MprisSystemMedia::~MprisSystemMedia() {
    // The name goes before the object, the reverse of start(), so that clients do not find a name
    // without a player. It is empty when start() gave up before owning one.
    if (!_busName.isEmpty()) _bus.unregisterService(_busName);
    _bus.unregisterObject(kObjectPath);
}

void MprisSystemMedia::update(const SystemMediaState& state) {
    assertOwnerThread(this);
    const qint64 now = _scheduler.nowMs();
    const NowPlaying& np = state.nowPlaying;
    const QString key = state.hasTrack ? np.title + QLatin1Char('|') + np.artist + QLatin1Char('|') + np.album : QString();
    const bool sameTrack = state.hasTrack && key == _trackKey;
    if (sameTrack) {
        // Must run before _state is replaced, since the expected position comes from the previous
        // push. A track pushed at 10 s while playing is expected at 11 s one second later: a push
        // of 10.2 s passes as lag, one of 30 s is announced as a seek.
        if (std::chrono::abs(state.position - _carriedForward()) > kSeekJump) {
            _state = state;
            _announceSeek(state.position);
        }
    } else if (state.hasTrack) {
        // A new serial gives a new track id, so setPosition() rejects requests that still name the
        // previous track.
        ++_trackSerial;
    }
    _trackKey = key;
    _state = state;
    _stateAtMs = now;
    _publish();
}

QString MprisSystemMedia::_trackId() const {
    return QStringLiteral("/org/tovalin/track/") + QString::number(_trackSerial);
}

QVariantMap MprisSystemMedia::_metadata() const {
    if (!_state.hasTrack) return {};
    const NowPlaying& np = _state.nowPlaying;
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(_trackId())));
    m.insert(QStringLiteral("xesam:title"), np.title);
    m.insert(QStringLiteral("xesam:album"), np.album);
    // MPRIS defines this as a list of strings, so the single name is wrapped.
    if (!np.artist.isEmpty()) m.insert(QStringLiteral("xesam:artist"), QStringList{np.artist});
    if (!np.albumArtist.isEmpty()) m.insert(QStringLiteral("xesam:albumArtist"), QStringList{np.albumArtist});
    if (np.trackNumber > 0) m.insert(QStringLiteral("xesam:trackNumber"), np.trackNumber);
    if (np.discNumber > 0) m.insert(QStringLiteral("xesam:discNumber"), np.discNumber);
    if (!np.artUri.isEmpty()) m.insert(QStringLiteral("mpris:artUrl"), np.artUri);
    if (_state.duration) m.insert(QStringLiteral("mpris:length"), micros(*_state.duration));
    return m;
}

QVariantMap MprisSystemMedia::playerProperties() const {
    const bool track = _state.hasTrack;
    QVariantMap p;
    p.insert(QStringLiteral("PlaybackStatus"), !track                      ? QStringLiteral("Stopped")
                                               : _state.nowPlaying.playing ? QStringLiteral("Playing")
                                                                           : QStringLiteral("Paused"));
    p.insert(QStringLiteral("Metadata"), _metadata());
    // Read live at each call, so a volume changed elsewhere is noticed at the next _publish().
    p.insert(QStringLiteral("Volume"), _handlers.volume ? std::clamp(_handlers.volume(), 0.0, 1.0) : 1.0);
    // The flags say that a track is loaded, not that a next or previous one exists.
    for (const char* flag : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"})
        p.insert(QLatin1String(flag), track);
    return p;
}

Duration MprisSystemMedia::_carriedForward() const {
    Duration at = _state.position;
    if (_state.nowPlaying.playing) at += std::chrono::milliseconds(_scheduler.nowMs() - _stateAtMs);
    return at;
}

Duration MprisSystemMedia::_positionNow() const {
    if (!_state.hasTrack) return Duration(0);
    Duration at = _handlers.position ? _handlers.position() : _carriedForward();
    // In a 200 s track a live reading of 200.3 s gives 200 s; an unknown duration leaves the upper
    // end open.
    if (_state.duration) at = std::min(at, *_state.duration);
    return std::max(at, Duration(0));
}

qlonglong MprisSystemMedia::positionUs() const { return micros(_positionNow()); }

void MprisSystemMedia::_publish() {
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A key absent from _published yields an invalid QVariant and so counts as changed.
        // playerProperties() fills the same keys each time, so none has to be reported as removed.
        if (_published.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    _published = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties invalidated without a value; it is empty because the new
    // values are sent along.
    signal << kPlayerInterface << changed << QStringList();
    _bus.send(signal);
}

void MprisSystemMedia::_announceSeek(Duration position) {
    // Position and time are rebased together, because _carriedForward() adds the time elapsed
    // since _stateAtMs to this position.
    _state.position = position;
    _stateAtMs = _scheduler.nowMs();
    emit _player->Seeked(micros(position));
}

void MprisSystemMedia::command(MediaCommand command) {
    assertOwnerThread(this);
    if (_handlers.onCommand) _handlers.onCommand(command, std::nullopt, true);
}

void MprisSystemMedia::playPause() {
    // Without a track this asks for play.
    command(_state.hasTrack && _state.nowPlaying.playing ? MediaCommand::pause : MediaCommand::play);
}

void MprisSystemMedia::seekBy(qlonglong offsetUs) {
    assertOwnerThread(this);
    if (!_state.hasTrack) return;
    const Duration target = _positionNow() + Duration(offsetUs);
    // Past the end counts as a request for the next track.
    if (_state.duration && target >= *_state.duration) {
        // At 195 s of a 200 s track, an offset of +10 s gives 205 s and lands here, while +2 s is
        // an ordinary seek.
        command(MediaCommand::next);
        return;
    }
    if (_handlers.seekBy)
        _handlers.seekBy(Duration(offsetUs));
    else
        command(offsetUs >= 0 ? MediaCommand::seekForward : MediaCommand::seekBackward);
    // Read after the seek was requested, so that a live reading can reflect it; otherwise the
    // computed target is announced, never below zero.
    _announceSeek(_handlers.position ? _handlers.position() : std::max(target, Duration(0)));
}

void MprisSystemMedia::setPosition(const QString& trackId, qlonglong positionUs) {
    assertOwnerThread(this);
    // A request about a track that is no longer current is stale.
    if (!_state.hasTrack || trackId != _trackId() || !_handlers.seekTo) return;
    const Duration target(positionUs);
    // Targets out of range are ignored rather than clamped; one exactly at the duration is
    // accepted.
    if (target < Duration(0) || (_state.duration && target > *_state.duration)) return;
    _handlers.seekTo(target);
    _announceSeek(_handlers.position ? _handlers.position() : target);
}

void MprisSystemMedia::setVolume(double volume) {
    assertOwnerThread(this);
    // std::clamp would let NaN through and turn an infinity into silence or full volume.
    if (!std::isfinite(volume)) return;
    if (_handlers.setVolume) _handlers.setVolume(std::clamp(volume, 0.0, 1.0));
    // Re-reads the volume through the handler, so a change can be announced without waiting for
    // the next update().
    _publish();
}

namespace detail {

SystemMedia::Start startPlatformSystemMedia(SystemMediaHandlers handlers, Scheduler& scheduler) {
    return MprisSystemMedia::start(std::move(handlers), scheduler, QDBusConnection::sessionBus());
}

}  // namespace detail

}  // namespace tovalin
