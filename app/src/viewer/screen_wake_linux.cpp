/*
 * Asks the desktop's screen saver service over the session bus not to blank the screen, and
 * withdraws that later. The cookie from the Inhibit reply is what UnInhibit needs, so it is kept
 * between the two calls.
 */
#include "src/viewer/screen_wake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace tovalin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

bool serviceThere() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(kService).value();
}

}  // namespace

ScreenWake::ScreenWake(QObject* parent) : QObject(parent) {}

ScreenWake::~ScreenWake() { setAwake(false); }

void ScreenWake::setAwake(bool awake) {
    if (_awake == awake) return;
    // Records what was asked for, not what the service granted. After a failed attempt, another
    // setAwake(true) returns early; a new try needs setAwake(false) first.
    _awake = awake;
    if (awake) {
        if (!serviceThere()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
        call << QStringLiteral("Tovalin Player") << QStringLiteral("Playing a video");
        // Short: a video must not wait on a slow desktop service.
        const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
        if (reply.isValid()) _cookie = reply.value();
    } else if (_cookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
        call << *_cookie;
        _cookie.reset();
        // No reply is needed to let go, so the call does not block, not even from the destructor.
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }
}

}  // namespace tovalin
