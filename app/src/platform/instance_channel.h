#pragma once

// One running program per user: a later start hands its folder or file to the
// running one over a local socket in the user's runtime folder, and ends.
//
// The socket is trusted only when the runtime folder and the socket file are
// both owned by the user who runs this process (the runtime folder is private
// to its user, so nobody else can place a socket there). A socket that
// refuses the connection, or a program that does not answer within the
// timeout, counts as gone: the caller then becomes the running program and
// replaces the socket.
//
// Wire format, one request per connection: a 4-byte big-endian length, then
// that many bytes of UTF-8 JSON {"path": absolute path or absent, "music":
// bool}; the server answers the single byte 'k' once it has taken it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tovalin {

// What a start asks of the running program.
struct InstanceRequest {
    std::optional<QString> path;  // absolute
    bool music = false;
    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};

// The socket's path in `runtimeFolder` (the user's runtime folder when
// empty); none when that folder is missing or not owned by this user, in
// which case the program runs on its own. Any thread.
std::optional<QString> instanceSocketPath(const QString& runtimeFolder = {});

// The bytes on the wire, and back; none for a damaged message (bad length,
// not JSON, wrong types, a relative path). Any thread.
QByteArray encodeInstanceRequest(const InstanceRequest& request);
std::optional<InstanceRequest> decodeInstanceRequest(const QByteArray& message);

enum class HandOver { delivered, noInstance };

// Hands `request` to the program listening on `socketPath`. Blocks for at
// most `timeout` (start-up only, before any event loop runs). Any thread;
// never call it on the thread whose event loop serves the socket.
[[nodiscard]] HandOver handOverToRunning(const QString& socketPath, const InstanceRequest& request,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(2));

// The running program's side: listens on the socket and emits one
// `requested` per well-formed request; a damaged one is dropped with a log
// line. Owner thread: UI.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Replaces whatever is left at `socketPath` (the caller found no one
    // answering there) and listens. False when the socket cannot be made.
    bool listen(const QString& socketPath);

Q_SIGNALS:
    void requested(const tovalin::InstanceRequest& request);

private:
    void _accept();
    void _read(QLocalSocket* socket);

    QLocalServer* _server = nullptr;
};

// True when `path` exists and belongs to the user who runs this process.
// Platform-specific (instance_owner_posix.cpp). Any thread.
bool ownedByCurrentUser(const QString& path);

}  // namespace tovalin
