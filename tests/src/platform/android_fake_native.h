#pragma once

// A stand-in for the native Android side of the storage channel: records
// every call the application makes, answers it at once or leaves it pending
// until the test replies, and sends calls the other way as the native side
// would.
#include "src/platform/method_channel.h"

#include <QPromise>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin::test {

class FakeNativeSide final : public MethodChannel {
public:
    struct Call {
        QString method;
        QVariantMap args;
        std::shared_ptr<QPromise<ChannelReply>> pending;  // null once answered
    };

    // Decides the answer of an outgoing call; none leaves it pending.
    std::function<std::optional<ChannelReply>(const QString& method, const QVariantMap& args)> answer =
        [](const QString&, const QVariantMap&) { return std::optional<ChannelReply>(ChannelReply::ok()); };

    QString name() const override { return QStringLiteral("tovalinworks.tvln/android"); }

    QFuture<ChannelReply> invokeMethod(const QString& method, const QVariant& arguments) override {
        auto promise = std::make_shared<QPromise<ChannelReply>>();
        promise->start();
        QFuture<ChannelReply> future = promise->future();
        const QVariantMap args = arguments.toMap();
        if (auto reply = answer(method, args)) {
            promise->addResult(*reply);
            promise->finish();
            calls.push_back(Call{method, args, nullptr});
        } else {
            calls.push_back(Call{method, args, promise});
        }
        return future;
    }

    void setMethodCallHandler(Handler handler) override { _handler = std::move(handler); }

    // Answers the pending call at `index`.
    void reply(std::size_t index, const ChannelReply& r) {
        auto promise = std::move(calls.at(index).pending);
        promise->addResult(r);
        promise->finish();
    }

    // A call from the native side to the application.
    ChannelReply send(const QString& method, const QVariant& arguments) {
        return _handler ? _handler(method, arguments) : ChannelReply::fail(QStringLiteral("noHandler"), QString());
    }

    // A "safBatch" call with well-formed values.
    ChannelReply sendBatch(qint64 token, const QVariantList& rows, bool done, qint64 errors = 0) {
        return send(QStringLiteral("safBatch"), QVariantMap{{QStringLiteral("token"), token},
                                                            {QStringLiteral("rows"), rows},
                                                            {QStringLiteral("done"), done},
                                                            {QStringLiteral("errors"), errors},
                                                            {QStringLiteral("ms"), qint64{5}}});
    }

    // The same, for batches the application must accept.
    void deliverBatch(qint64 token, const QVariantList& rows, bool done, qint64 errors = 0) {
        const ChannelReply r = sendBatch(token, rows, done, errors);
        EXPECT_FALSE(r.error) << r.error->message.toStdString();
    }

    std::vector<Call> calls;

private:
    Handler _handler;
};

inline QVariantMap safRow(const QString& name, const QString& uri, const QString& folder, double size,
                          double mtime) {
    return QVariantMap{{QStringLiteral("name"), name},
                       {QStringLiteral("uri"), uri},
                       {QStringLiteral("folder"), folder},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("mtime"), mtime}};
}

}  // namespace tovalin::test
