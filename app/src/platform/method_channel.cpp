/*
 * Stands in for a native peer by completing each call on the spot with an error that names the
 * method and the channel.
 */
#include "src/platform/method_channel.h"

namespace tovalin {
namespace {

class UnconnectedChannel final : public MethodChannel {
public:
    explicit UnconnectedChannel(QString name) : _name(std::move(name)) {}

    QString name() const override { return _name; }

    QFuture<ChannelReply> invokeMethod(const QString& method, const QVariant&) override {
        // The future is already finished, so a caller handles this failure just as it would a late
        // reply.
        return QtFuture::makeReadyFuture(ChannelReply::fail(
            QString::fromLatin1(kNotImplemented),
            QStringLiteral("No implementation found for method %1 on channel %2").arg(method, _name)));
    }

    void setMethodCallHandler(Handler) override {}

private:
    QString _name;
};

}  // namespace

std::unique_ptr<MethodChannel> makeUnconnectedChannel(const QString& name) {
    return std::make_unique<UnconnectedChannel>(name);
}

}  // namespace tovalin
