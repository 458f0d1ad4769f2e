#pragma once

#include <QDBusAbstractAdaptor>
#include <QString>
#include <QStringList>

namespace tovalin {

// The org.mpris.MediaPlayer2 interface: who we are. The player cannot raise
// or quit the program from outside, and opens no URIs. Owner thread: UI.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    explicit MprisRootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Tovalin Player"); }
    QString desktopEntry() const { return QStringLiteral("tovalin"); }
    QStringList none() const { return {}; }

public slots:
    void Raise() {}
    void Quit() {}
};

}  // namespace tovalin
