/*
 * Carries typed calls over a method channel and routes scan batches back to their streams.
 * Outgoing calls return futures whose continuations check the reply's type and turn a wrong one
 * into an error. A scan instead registers its stream under a new token, and incoming "safBatch"
 * calls find it by that token until the last batch removes it. The table only watches the streams,
 * since their consumers own them.
 */
#include "src/platform/android_bridge.h"

#include <QMetaObject>

namespace tovalin {
namespace {

// Tests the stored type itself, since a QVariant would also convert strings and floating-point
// numbers to integers.
bool isInteger(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::Int || t == QMetaType::LongLong;
}

ChannelReply badArgument(const QString& what) {
    return ChannelReply::fail(QStringLiteral("badArgument"), QStringLiteral("safBatch: ") + what);
}

ChannelError noResult(const char* method) {
    return ChannelError{QStringLiteral("noResult"), QStringLiteral("%1 gave no result").arg(QLatin1String(method))};
}

template <class T>
BridgeResult<T> failed(ChannelError e) {
    return BridgeResult<T>{std::nullopt, std::move(e)};
}

// The continuation keeps only the pointer to the method name, so pass a string literal or another
// string that outlives the future.
QFuture<BridgeResult<QByteArray>> bytesCall(MethodChannel& channel, const char* method, const QVariantMap& args) {
    return channel.invokeMethod(QLatin1String(method), args).then([method](const ChannelReply& r) {
        if (r.error) return failed<QByteArray>(*r.error);
        if (r.value.typeId() != QMetaType::QByteArray) return failed<QByteArray>(noResult(method));
        return BridgeResult<QByteArray>{r.value.toByteArray(), {}};
    });
}

}  // namespace

AndroidBridge::AndroidBridge(MethodChannel& channel) : _channel(channel) {
    _channel.setMethodCallHandler([this](const QString& method, const QVariant& args) { return _onCall(method, args); });
}

// The handler captures this object, so it is taken off the channel before the object goes away.
AndroidBridge::~AndroidBridge() { _channel.setMethodCallHandler({}); }

AndroidBridge& AndroidBridge::instance() {
    // Created before the bridge and so destroyed after it, because the bridge's destructor still
    // uses the channel.
    static const std::unique_ptr<MethodChannel> channel = makeUnconnectedChannel(QString::fromLatin1(kChannelName));
    static AndroidBridge bridge(*channel);
    return bridge;
}

std::unique_ptr<SafScanStream> AndroidBridge::safScan(const QString& treeUri) {
    // Drops entries whose stream was destroyed before its last batch, as nothing else removes them
    // unless that batch arrives.
    for (auto it = _scans.begin(); it != _scans.end();) it = it->isNull() ? _scans.erase(it) : std::next(it);
    auto stream = std::make_unique<SafScanStream>();
    // Tokens start at 1 and are not reused, so a late batch of an abandoned scan cannot reach a
    // newer stream.
    const qint64 token = ++_tokens;
    // Registered before the call goes out, so that a batch arriving during the call already finds
    // its stream.
    _scans.insert(token, stream.get());
    QPointer<SafScanStream> target = stream.get();
    const QVariantMap args{{QStringLiteral("uri"), treeUri}, {QStringLiteral("token"), token}};
    // Not awaited: the rows come as "safBatch" calls. Only the absence of any
    // native side ends the stream, later, once the consumer is listening.
    _channel.invokeMethod(QStringLiteral("safScan"), args).then([target](const ChannelReply& r) {
        if (!r.error || r.error->code != QLatin1String(kNotImplemented) || !target) return;
        const QString message = r.error->message;
        // The stream is the context object of the queued call, so the call is dropped if the
        // stream is destroyed before it runs.
        QMetaObject::invokeMethod(
            target.data(), [target, message] { emit target->failed(message); }, Qt::QueuedConnection);
    });
    return stream;
}

QFuture<BridgeResult<QList<int>>> AndroidBridge::openFds(const QStringList& uris) {
    const QVariantMap args{{QStringLiteral("uris"), QVariant(QVariantList(uris.begin(), uris.end()))}};
    return _channel.invokeMethod(QStringLiteral("openFds"), args).then([n = uris.size()](const ChannelReply& r) {
        if (r.error) return failed<QList<int>>(*r.error);
        if (r.value.typeId() != QMetaType::QVariantList) return failed<QList<int>>(noResult("openFds"));
        QList<int> fds;
        // An entry that is not an integer becomes -1 instead of being skipped, which keeps the
        // rest in place: 7, text, 9 gives 7, -1, 9.
        for (const QVariant& v : r.value.toList()) fds.append(isInteger(v) ? v.toInt() : -1);
        // A short answer must not shift descriptors onto the wrong files.
        if (fds.size() != n)
            return failed<QList<int>>(ChannelError{QStringLiteral("badResult"),
                                                   QStringLiteral("openFds gave %1 descriptors for %2 files")
                                                       .arg(fds.size())
                                                       .arg(n)});
        return BridgeResult<QList<int>>{fds, {}};
    });
}

QFuture<BridgeResult<std::monostate>> AndroidBridge::closeFds(const QList<int>& fds) {
    // The list from openFds can be passed as it is: 7, -1, 9 sends 7 and 9. An empty list still
    // makes the call.
    QVariantList open;
    for (int fd : fds)
        if (fd >= 0) open.append(fd);
    const QVariantMap args{{QStringLiteral("fds"), open}};
    return _channel.invokeMethod(QStringLiteral("closeFds"), args).then([](const ChannelReply& r) {
        if (r.error) return failed<std::monostate>(*r.error);
        return BridgeResult<std::monostate>{std::monostate{}, {}};
    });
}

QFuture<BridgeResult<QByteArray>> AndroidBridge::readBytes(const QString& src) {
    return bytesCall(_channel, "readBytes", QVariantMap{{QStringLiteral("src"), src}});
}

QFuture<BridgeResult<QByteArray>> AndroidBridge::decodeImage(const QString& src, int maxDim) {
    return bytesCall(_channel, "decodeImage",
                     QVariantMap{{QStringLiteral("src"), src}, {QStringLiteral("maxDim"), maxDim}});
}

ChannelReply AndroidBridge::_onCall(const QString& method, const QVariant& arguments) {
    if (method == QLatin1String("safBatch")) return _onSafBatch(arguments);
    // Methods other than "safBatch" are acknowledged and have no effect.
    return ChannelReply::ok();
}

// Checks every field before it touches the table or emits, so a malformed batch is refused whole
// and its scan stays registered.
ChannelReply AndroidBridge::_onSafBatch(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return badArgument(QStringLiteral("arguments are not a map"));
    const QVariantMap args = arguments.toMap();
    const QVariant token = args.value(QStringLiteral("token"));
    if (!isInteger(token)) return badArgument(QStringLiteral("token is not an integer"));
    const auto it = _scans.constFind(token.toLongLong());
    // A token no longer in the table is a scan that ended or was dropped. Its batch is accepted
    // and ignored, without checking the other fields.
    if (it == _scans.cend()) return ChannelReply::ok();

    const QVariant rows = args.value(QStringLiteral("rows"));
    const QVariant done = args.value(QStringLiteral("done"));
    const QVariant errors = args.value(QStringLiteral("errors"));
    const QVariant ms = args.value(QStringLiteral("ms"));
    if (rows.typeId() != QMetaType::QVariantList) return badArgument(QStringLiteral("rows is not a list"));
    for (const QVariant& row : rows.toList())
        if (row.typeId() != QMetaType::QVariantMap) return badArgument(QStringLiteral("a row is not a map"));
    if (done.typeId() != QMetaType::Bool) return badArgument(QStringLiteral("done is not a boolean"));
    if (!isInteger(errors)) return badArgument(QStringLiteral("errors is not an integer"));
    if (!isInteger(ms)) return badArgument(QStringLiteral("ms is not an integer"));

    // Copied out of the table because the removal below invalidates the iterator. The weak pointer
    // also shows whether a handler destroyed the stream.
    QPointer<SafScanStream> stream = *it;
    const bool last = done.toBool();
    // Removed before the signals, so that a handler which starts another scan finds this one
    // already gone from the table.
    if (last) _scans.remove(token.toLongLong());
    if (stream) emit stream->batch(SafBatch{rows.toList(), last, errors.toLongLong()});
    // The consumer may have let go of the stream while handling the batch.
    if (last && stream) emit stream->ended();
    return ChannelReply::ok();
}

}  // namespace tovalin
