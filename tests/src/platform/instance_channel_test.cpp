// The hand-over between a later start and the running program: both ends in
// this process, the later start on a worker thread (it blocks), over a
// socket in a temporary runtime folder.
#include "src/platform/instance_channel.h"

#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovalin {
namespace {

using namespace std::chrono_literals;

class InstanceChannel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        const std::optional<QString> path = instanceSocketPath(runtime.path());
        ASSERT_TRUE(path);
        socketPath = *path;
        QObject::connect(&server, &InstanceServer::requested,
                         [this](const InstanceRequest& r) { received.push_back(r); });
    }

    // A later start, run off this thread while this one serves the socket.
    HandOver handOver(const InstanceRequest& request, std::chrono::milliseconds timeout = 2s) {
        QFuture<HandOver> future =
            QtConcurrent::run([path = socketPath, request, timeout] { return handOverToRunning(path, request, timeout); });
        EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }, 10000));
        return future.result();
    }

    QTemporaryDir runtime;
    QString socketPath;
    InstanceServer server;
    std::vector<InstanceRequest> received;
};

TEST_F(InstanceChannel, ALaterStartHandsAFolderAndAFileToTheRunningProgram) {
    ASSERT_TRUE(server.listen(socketPath));
    const InstanceRequest requests[] = {
        {QStringLiteral("/home/ann/Pictures/Holiday"), false},
        {QStringLiteral("/home/ann/Pictures/Holiday/IMG 0001 – été.jpg"), false},
        {std::nullopt, true},  // --music alone
    };
    for (const InstanceRequest& r : requests) {
        SCOPED_TRACE(r.path.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(handOver(r), HandOver::delivered);
    }
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == std::size(requests); }));
    EXPECT_TRUE(std::equal(received.begin(), received.end(), std::begin(requests)));
}

TEST_F(InstanceChannel, NoSocketMeansNoRunningProgram) {
    EXPECT_EQ(handOver({QStringLiteral("/pics"), false}), HandOver::noInstance);
}

// A socket file left by a crash: nobody accepts on it. The start runs on its
// own, replaces it, and later starts reach the new program.
TEST_F(InstanceChannel, AStaleSocketIsReplaced) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    ASSERT_LT(static_cast<size_t>(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketPath));

    EXPECT_EQ(handOver({QStringLiteral("/pics"), false}), HandOver::noInstance);
    ASSERT_TRUE(server.listen(socketPath));
    EXPECT_EQ(handOver({QStringLiteral("/pics"), false}), HandOver::delivered);
    EXPECT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
}

// A program that accepts the connection but never answers (hung) counts as
// gone once the timeout passes; the start then takes the socket over.
TEST_F(InstanceChannel, AProgramThatDoesNotAnswerCountsAsGone) {
    QLocalServer hung;
    ASSERT_TRUE(hung.listen(socketPath));
    // No event loop serves `hung` while the start waits: it blocks here.
    EXPECT_EQ(handOverToRunning(socketPath, {QStringLiteral("/pics"), false}, 300ms), HandOver::noInstance);
    ASSERT_TRUE(server.listen(socketPath));
    EXPECT_EQ(handOver({QStringLiteral("/pics"), false}), HandOver::delivered);
}

// Only a socket of this user, in a runtime folder of this user, is ever
// written to: another user's program must not learn what is opened.
TEST_F(InstanceChannel, AnotherUsersSocketOrFolderIsNotTrusted) {
    EXPECT_EQ(instanceSocketPath(QDir(runtime.path()).filePath(QStringLiteral("missing"))), std::nullopt);
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    constexpr uid_t kNobody = 65534;
    ASSERT_TRUE(server.listen(socketPath));
    ASSERT_EQ(::lchown(QFile::encodeName(socketPath).constData(), kNobody, kNobody), 0);
    EXPECT_EQ(handOver({QStringLiteral("/pics"), false}), HandOver::noInstance);

    QTemporaryDir foreign;
    ASSERT_EQ(::chown(QFile::encodeName(foreign.path()).constData(), kNobody, kNobody), 0);
    EXPECT_EQ(instanceSocketPath(foreign.path()), std::nullopt);
}

TEST(InstanceRequestWire, RoundTripsAndRejectsDamagedMessages) {
    for (const InstanceRequest& r : {InstanceRequest{QStringLiteral("/a/b c.jpg"), true}, InstanceRequest{}}) {
        EXPECT_EQ(decodeInstanceRequest(encodeInstanceRequest(r)), r);
    }
    auto framed = [](const QByteArray& body) {
        const quint32 n = static_cast<quint32>(body.size());
        QByteArray m;
        for (int shift : {24, 16, 8, 0}) m.append(static_cast<char>((n >> shift) & 0xff));
        return m + body;
    };
    const std::pair<const char*, QByteArray> damaged[] = {
        {"empty", QByteArray()},
        {"short length", QByteArray("\0\0", 2)},
        {"length beyond the bytes", QByteArray("\0\0\0\x20{}", 6)},
        {"length short of the bytes", QByteArray("\0\0\0\x01{}", 6)},
        {"not JSON", framed("path=/a")},
        {"JSON array", framed("[\"/a\"]")},
        {"music not a flag", framed(R"({"music":"yes"})")},
        {"path not text", framed(R"({"path":7})")},
        {"relative path", framed(R"({"path":"Pictures/a.jpg"})")},
        {"cut off", framed(R"({"path":"/a)")},
    };
    for (const auto& [name, bytes] : damaged) EXPECT_EQ(decodeInstanceRequest(bytes), std::nullopt) << name;
}

// A damaged message is dropped with a log line, unanswered; the program
// keeps serving.
TEST_F(InstanceChannel, ADamagedMessageIsIgnoredWithALogLine) {
    ASSERT_TRUE(server.listen(socketPath));
    test::LogCapture log;
    QFuture<QByteArray> answer = QtConcurrent::run([path = socketPath] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000)) return QByteArray("no connection");
        socket.write(QByteArray("\0\0\0\x05hello", 9));
        socket.waitForBytesWritten(2000);
        socket.waitForReadyRead(2000);
        return socket.readAll();
    });
    ASSERT_TRUE(test::waitUntil([&] { return answer.isFinished(); }, 10000));
    EXPECT_TRUE(answer.result().isEmpty());
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(log.starting(QStringLiteral("TVLN instance: ignored a damaged request")).size(), 1);
    EXPECT_EQ(handOver({QStringLiteral("/pics"), false}), HandOver::delivered);
}

}  // namespace
}  // namespace tovalin
