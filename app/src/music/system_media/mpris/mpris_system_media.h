#pragma once

#include "src/music/system_media/system_media.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tovalin {

class MprisPlayerAdaptor;
class Scheduler;

// The system media controls of Linux desktops: an MPRIS2 media player on the
// session D-Bus, so that the desktop's media widget, the media keys and
// clients such as playerctl see and drive the music player.
//
// It owns the object /org/mpris/MediaPlayer2 with the interfaces
// org.mpris.MediaPlayer2 (Identity "Tovalin Player", DesktopEntry "tovalin")
// and org.mpris.MediaPlayer2.Player, under the bus name
// org.mpris.MediaPlayer2.tovalin, or that name plus ".instance" and the
// process id when another program already holds it.
//
// Player properties follow the last update(): PlaybackStatus ("Stopped"
// without a track), Metadata (empty without a track), Volume and the Can*
// flags; each change is announced with PropertiesChanged. Position is read on
// demand and never announced; a seek, ours or one seen as a jump in the
// pushed positions, is announced with Seeked instead. Buttons map onto the
// media commands; Seek and SetPosition onto the handlers' seeks.
//
// Owned by the UI thread; D-Bus calls reach it there as events.
class MprisSystemMedia final : public QObject, public SystemMedia {
    Q_OBJECT
public:
    static const QString kBusName;
    static const QString kObjectPath;

    // Registers the player on `bus`; fails with the reason when the bus is
    // not connected, the object path is taken or no name can be owned.
    static SystemMedia::Start start(SystemMediaHandlers handlers, Scheduler& scheduler, QDBusConnection bus);
    ~MprisSystemMedia() override;

    void update(const SystemMediaState& state) override;

    // The bus name this player owns.
    const QString& busName() const { return _busName; }

    // --- For the D-Bus adaptors
    // The Player properties that are announced when they change.
    QVariantMap playerProperties() const;
    qlonglong positionUs() const;
    void command(MediaCommand command);
    void playPause();
    void seekBy(qlonglong offsetUs);
    void setPosition(const QString& trackId, qlonglong positionUs);
    void setVolume(double volume);

private:
    MprisSystemMedia(SystemMediaHandlers handlers, Scheduler& scheduler, QDBusConnection bus);

    QString _trackId() const;
    QVariantMap _metadata() const;
    // Where playback should be by now, going by the last update alone.
    Duration _carriedForward() const;
    // Where playback is: the live reading when there is one.
    Duration _positionNow() const;
    void _publish();
    void _announceSeek(Duration position);

    SystemMediaHandlers _handlers;
    Scheduler& _scheduler;
    QDBusConnection _bus;
    QString _busName;
    MprisPlayerAdaptor* _player = nullptr;  // owned as a child

    SystemMediaState _state;
    qint64 _stateAtMs = 0;  // when _state.position was true
    QString _trackKey;      // title and album of the current track; empty without one
    quint64 _trackSerial = 0;
    QVariantMap _published;  // the properties as last announced
};

}  // namespace tovalin
