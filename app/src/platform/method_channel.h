#pragma once

#include <QFuture>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace tovalin {

// What a call can be answered with instead of a value.
struct ChannelError {
    QString code;
    QString message;
};

// The answer to one call: a value (null when the call gives nothing) or an
// error.
struct [[nodiscard]] ChannelReply {
    QVariant value;
    std::optional<ChannelError> error;

    static ChannelReply ok(QVariant value = {}) { return ChannelReply{std::move(value), std::nullopt}; }
    static ChannelReply fail(QString code, QString message) {
        return ChannelReply{{}, ChannelError{std::move(code), std::move(message)}};
    }
};

// A named two-way message channel to native platform code, in the UI engine's
// standard encoding: a method name plus one value made of QVariantMap (text
// keys), QVariantList, qint64, double, bool, QString and QByteArray, or a
// null QVariant. Lives on the UI thread: replies and incoming calls are
// delivered there, in the order the native side sent them.
class MethodChannel {
public:
    // Answers one incoming call synchronously.
    using Handler = std::function<ChannelReply(const QString& method, const QVariant& arguments)>;

    virtual ~MethodChannel() = default;

    virtual QString name() const = 0;
    virtual QFuture<ChannelReply> invokeMethod(const QString& method, const QVariant& arguments) = 0;
    // Replaces the handler of calls from the native side.
    virtual void setMethodCallHandler(Handler handler) = 0;
};

// The error code of a call that no native side handled.
inline constexpr const char kNotImplemented[] = "notImplemented";

// A channel with nothing on the other end, as on the desktop: every call is
// answered at once with a kNotImplemented error and no call ever comes in.
std::unique_ptr<MethodChannel> makeUnconnectedChannel(const QString& name);

}  // namespace tovalin
