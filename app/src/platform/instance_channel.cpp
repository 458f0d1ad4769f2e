/*
 * Carries a request from a starting program to the one already running. The starting side gets the
 * path from instanceSocketPath, and handOverToRunning then connects, sends and blocks for the
 * answer byte. On the other side InstanceServer works by signals and needs an event loop: _accept
 * wires up each connection, and _read waits for a whole request, answers it and emits requested.
 * Both sides meet in the encode and decode pair.
 */
#include "instance_channel.h"

#include "ui_thread.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace tovalin {

namespace {

// A path and a flag; anything larger is not ours.
constexpr qsizetype kMaxMessage = 64 * 1024;
constexpr char kAck = 'k';
// A connection that has not sent a whole request by then is dropped, so that
// a stuck peer cannot hold the running program's socket.
constexpr int kReadTimeoutMs = 2000;

// QLocalSocket takes a negative wait as no time limit, so the result is held at 0 or above.
int remainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

std::optional<QString> instanceSocketPath(const QString& runtimeFolder) {
    const QString folder =
        runtimeFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : runtimeFolder;
    if (folder.isEmpty() || !ownedByCurrentUser(folder)) {
        qDebug().noquote() << "TVLN instance: no private runtime folder; running on its own";
        return std::nullopt;
    }
    return QDir(folder).filePath(QStringLiteral("tovalin-player.socket"));
}

// An absent path is left out of the JSON, which decodes to an empty optional again. With music
// true and no path the body is {"music":true}, 14 bytes, so the length field holds 14 and the
// message has 18 bytes.
QByteArray encodeInstanceRequest(const InstanceRequest& request) {
    QJsonObject o;
    if (request.path) o.insert(QStringLiteral("path"), *request.path);
    o.insert(QStringLiteral("music"), request.music);
    const QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

std::optional<InstanceRequest> decodeInstanceRequest(const QByteArray& message) {
    // The lower bound comes first because the subtraction below relies on at least 4 bytes. The
    // length must then match exactly: trailing bytes are refused as well as missing ones.
    if (message.size() < 4 || message.size() > kMaxMessage) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(message.constData());
    if (length != static_cast<quint32>(message.size() - 4)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(message.mid(4), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    InstanceRequest request;
    // A missing "music" leaves the default false; one of another type refuses the whole message.
    if (o.contains(QStringLiteral("music"))) {
        if (!o.value(QStringLiteral("music")).isBool()) return std::nullopt;
        request.music = o.value(QStringLiteral("music")).toBool();
    }
    if (o.contains(QStringLiteral("path"))) {
        const QJsonValue path = o.value(QStringLiteral("path"));
        // The running program has another working folder: only an absolute
        // path means the same file to both.
        if (!path.isString() || !QDir::isAbsolutePath(path.toString())) return std::nullopt;
        request.path = path.toString();
    }
    return request;
}

HandOver handOverToRunning(const QString& socketPath, const InstanceRequest& request,
                           std::chrono::milliseconds timeout) {
    // Also false when nothing exists at the path, so a first start returns here without trying to
    // connect.
    if (!ownedByCurrentUser(socketPath)) return HandOver::noInstance;
    // One deadline spans connecting, writing and waiting: if connecting takes 500 of 2000 ms, 1500
    // are left for the rest.
    const QDeadlineTimer deadline(timeout.count());
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remainingMs(deadline))) return HandOver::noInstance;
    socket.write(encodeInstanceRequest(request));
    if (!socket.waitForBytesWritten(remainingMs(deadline))) return HandOver::noInstance;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remainingMs(deadline))) {
            qDebug().noquote() << "TVLN instance: the running program did not answer; starting anew";
            return HandOver::noInstance;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAck ? HandOver::delivered : HandOver::noInstance;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), _server(new QLocalServer(this)) {
    // Set before listen(), as the access rights are applied when the socket is created.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &InstanceServer::_accept);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& socketPath) {
    assertOwnerThread(this);
    // Left by a crash, or by a program that no longer answers.
    QLocalServer::removeServer(socketPath);
    if (!_server->listen(socketPath)) {
        qDebug().noquote() << "TVLN instance: cannot listen:" << _server->errorString();
        return false;
    }
    return true;
}

void InstanceServer::_accept() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context the timer goes away with it. It isn't stopped by an answer,
        // so a connection the peer keeps open is closed then too.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0) _read(socket);
    }
}

// May run several times for one request as the bytes trickle in. Until the request is whole it
// returns with nothing consumed, since peek leaves the length in the buffer for the next call.
void InstanceServer::_read(QLocalSocket* socket) {
    if (socket->property("tvlDone").toBool()) return;
    if (socket->bytesAvailable() < 4) return;
    const QByteArray head = socket->peek(4);
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    // A length above 65532 is settled at once instead of waiting for a body that would exceed
    // kMaxMessage.
    const bool tooLong = length > static_cast<quint32>(kMaxMessage - 4);
    if (!tooLong && socket->bytesAvailable() < 4 + static_cast<qint64>(length)) return;
    // Marks the connection as used, so later bytes on it can't start a second request.
    socket->setProperty("tvlDone", true);
    const std::optional<InstanceRequest> request =
        tooLong ? std::nullopt : decodeInstanceRequest(socket->read(4 + static_cast<qint64>(length)));
    if (!request) {
        qDebug().noquote() << "TVLN instance: ignored a damaged request";
        socket->abort();
        return;
    }
    // The answer is sent before the signal, because directly connected slots run inside the emit
    // and would keep the waiting start blocked.
    socket->putChar(kAck);
    socket->flush();
    Q_EMIT requested(*request);
}

}  // namespace tovalin
