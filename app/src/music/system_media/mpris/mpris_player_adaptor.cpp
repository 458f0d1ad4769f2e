/*
 * Answers D-Bus property reads and method calls by forwarding them to the MprisSystemMedia that
 * owns the adaptor. Status, metadata, volume and the flags are picked out of the same map that
 * change announcements are built from, so polling and listening clients work from one source.
 * Position is asked for separately because that map leaves it out.
 */
#include "src/music/system_media/mpris/mpris_player_adaptor.h"

#include "src/music/system_media/mpris/mpris_system_media.h"

namespace tovalin {

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisSystemMedia& media) : QDBusAbstractAdaptor(&media), _media(media) {
    // Seeked is emitted here directly; the owner has no D-Bus signals to relay.
    setAutoRelaySignals(false);
}

QString MprisPlayerAdaptor::playbackStatus() const {
    return _media.playerProperties().value(QStringLiteral("PlaybackStatus")).toString();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return _media.playerProperties().value(QStringLiteral("Metadata")).toMap();
}

double MprisPlayerAdaptor::volume() const {
    return _media.playerProperties().value(QStringLiteral("Volume")).toDouble();
}

void MprisPlayerAdaptor::setVolume(double volume) { _media.setVolume(volume); }

qlonglong MprisPlayerAdaptor::position() const { return _media.positionUs(); }

// A name missing from the map reads as false, so each name passed in must match a key of
// playerProperties() exactly.
bool MprisPlayerAdaptor::flag(const char* name) const {
    return _media.playerProperties().value(QLatin1String(name)).toBool();
}

void MprisPlayerAdaptor::Next() { _media.command(MediaCommand::next); }
void MprisPlayerAdaptor::Previous() { _media.command(MediaCommand::previous); }
void MprisPlayerAdaptor::Pause() { _media.command(MediaCommand::pause); }
void MprisPlayerAdaptor::PlayPause() { _media.playPause(); }
void MprisPlayerAdaptor::Stop() { _media.command(MediaCommand::stop); }
void MprisPlayerAdaptor::Play() { _media.command(MediaCommand::play); }
void MprisPlayerAdaptor::Seek(qlonglong Offset) { _media.seekBy(Offset); }
// Hands the path on as plain text, the form setPosition() compares with the current track's id.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    _media.setPosition(TrackId.path(), Position);
}
void MprisPlayerAdaptor::OpenUri(const QString&) {}  // SupportedUriSchemes is empty

}  // namespace tovalin
