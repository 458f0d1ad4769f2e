/*
 * Declares what Qt exposes on the bus for the player: properties come from the Q_PROPERTY lines
 * and methods from the public slots. Their names and argument types are therefore the wire
 * contract and cannot be renamed freely. The class keeps no playback state of its own.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

namespace tovalin {

class MprisSystemMedia;

// The org.mpris.MediaPlayer2.Player interface of MprisSystemMedia, which
// holds the state and does the work; this class only gives it D-Bus names.
// Owner thread: UI.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    // `media` becomes the QObject parent as well as the source of all answers, so it deletes the
    // adaptor and the reference stays valid.
    explicit MprisPlayerAdaptor(MprisSystemMedia& media);

    QString playbackStatus() const;
    // Also serves MinimumRate and MaximumRate, so clients see a range of exactly one speed.
    double rate() const { return 1.0; }
    void setRate(double) {}  // one speed only
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    bool canGoNext() const { return flag("CanGoNext"); }
    bool canGoPrevious() const { return flag("CanGoPrevious"); }
    bool canPlay() const { return flag("CanPlay"); }
    bool canPause() const { return flag("CanPause"); }
    bool canSeek() const { return flag("CanSeek"); }
    // Constant, so it is not part of the announced property map.
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri);

signals:
    // Emitted by MprisSystemMedia::_announceSeek(), in microseconds.
    void Seeked(qlonglong Position);

private:
    bool flag(const char* name) const;

    MprisSystemMedia& _media;
};

}  // namespace tovalin
