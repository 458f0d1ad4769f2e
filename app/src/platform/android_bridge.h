#pragma once

#include "src/platform/method_channel.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <variant>

namespace tovalin {

// One batch of a document-tree scan as the native side sent it.
struct SafBatch {
    QVariantList rows;  // QVariantMaps: "name", "uri", "folder", "size", "mtime"
    bool done = false;  // the scan's last batch
    qint64 errors = 0;  // errors the native side met so far
};

// The batches of one document-tree scan, in the order they arrived. `batch`
// is emitted for every batch; `ended` follows the batch whose done is true.
// `failed` ends the sequence without batches when no native side can scan.
// The consumer owns the stream; destroying it stops listening.
class SafScanStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void batch(const tovalin::SafBatch& batch);
    void ended();
    void failed(const QString& error);
};

// A call's value, or the error it was answered with.
template <class T>
struct [[nodiscard]] BridgeResult {
    std::optional<T> value;
    ChannelError error;

    bool ok() const { return value.has_value(); }
};

// The application's side of the "tovalinworks.tvln/android" channel: turns
// calls into channel messages and the native side's "safBatch" calls back into
// one ordered stream per scan, told apart by tokens. UI thread only. On the
// desktop there is no native side: every call fails with kNotImplemented.
class AndroidBridge {
public:
    static constexpr const char kChannelName[] = "tovalinworks.tvln/android";

    // Installs itself as the channel's call handler.
    explicit AndroidBridge(MethodChannel& channel);
    ~AndroidBridge();
    AndroidBridge(const AndroidBridge&) = delete;
    AndroidBridge& operator=(const AndroidBridge&) = delete;

    // The program's bridge over the platform's channel, created on first use.
    static AndroidBridge& instance();

    // Starts a scan of a granted tree. The "safScan" call is not awaited: its
    // rows arrive as "safBatch" calls. Only a channel without a native side
    // makes the stream fail.
    std::unique_ptr<SafScanStream> safScan(const QString& treeUri);
    // One descriptor per URI, in order, negative for one that did not open.
    QFuture<BridgeResult<QList<int>>> openFds(const QStringList& uris);
    // Sends only the non-negative descriptors.
    QFuture<BridgeResult<std::monostate>> closeFds(const QList<int>& fds);
    QFuture<BridgeResult<QByteArray>> readBytes(const QString& src);
    QFuture<BridgeResult<QByteArray>> decodeImage(const QString& src, int maxDim);

    qint64 lastToken() const { return _tokens; }

private:
    ChannelReply _onCall(const QString& method, const QVariant& arguments);
    ChannelReply _onSafBatch(const QVariant& arguments);

    MethodChannel& _channel;
    qint64 _tokens = 0;
    QHash<qint64, QPointer<SafScanStream>> _scans;
};

}  // namespace tovalin

Q_DECLARE_METATYPE(tovalin::SafBatch)
