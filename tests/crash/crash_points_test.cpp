// Kills a process in the middle of the program's store writes (SIGKILL, at
// random moments drawn from a fixed seed) and checks what the next start
// finds: the store opens, passes its own check, and holds the last write the
// killed process acknowledged or the one it was making. The writes are the
// program's own code, run by tvl_crash_driver (see crash_driver.cpp for what
// each point writes and prints).

#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace tovalin {
namespace {

constexpr int kKills = 6;

// What one run of the driver printed before it was killed.
struct DriverOutput {
    QStringList lines;

    QStringList starting(const QString& word) const {
        QStringList out;
        for (const QString& line : lines)
            if (line.startsWith(word + QLatin1Char(' '))) out.append(line.mid(word.size() + 1));
        return out;
    }
    QString last(const QString& word) const {
        const QStringList all = starting(word);
        return all.isEmpty() ? QString() : all.last();
    }
};

class Driver {
public:
    explicit Driver(QStringList args) : _args(std::move(args)) {}

    // Starts the driver, waits for a line that `ready` accepts (its first
    // write acknowledged), lets it run `extraMs` more and kills it.
    DriverOutput runAndKill(const std::function<bool(const QString&)>& ready, int extraMs) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TVL_CRASH_DRIVER), _args);
        DriverOutput run;
        QByteArray pending;
        const auto drain = [&] {
            pending += process.readAllStandardOutput();
            for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1))
                run.lines.append(QString::fromUtf8(pending.left(nl)));
        };
        QElapsedTimer clock;
        clock.start();
        // Generous: a store that hangs on its first write after a crash (a
        // stale lock, say) shows as a driver that never acknowledges one.
        bool started = false;
        while (!started && clock.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            drain();
            started = std::any_of(run.lines.cbegin(), run.lines.cend(), ready);
        }
        EXPECT_TRUE(started) << "the driver acknowledged nothing; it printed:\n"
                             << run.lines.join(QLatin1Char('\n')).toStdString();
        // Keep reading while waiting, so that the driver never blocks on a
        // full pipe and the kill lands wherever it happens to be.
        clock.restart();
        while (clock.elapsed() < extraMs) {
            process.waitForReadyRead(int(std::max<qint64>(1, extraMs - clock.elapsed())));
            drain();
        }
        process.kill();
        process.waitForFinished(10000);
        drain();
        return run;
    }

private:
    QStringList _args;
};

bool isAck(const QString& line) { return line.startsWith(QLatin1String("ack ")); }

// A person starts the program again some time after it died, not within
// milliseconds: what the dead process left looks that old to the next start.
void ageEverything(const QString& folder) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    }
}

// The stores that number their writes: write N leaves the store holding N.
class NumberedPoint : public testing::TestWithParam<const char*> {};

TEST_P(NumberedPoint, EachRestartFindsTheLastAcknowledgedWriteOrTheOneInFlight) {
    QTemporaryDir data;
    std::mt19937 draw(22);
    Driver driver({QString::fromLatin1(GetParam()), data.path()});
    qint64 lastAck = 0;
    for (int kill = 0; kill <= kKills; ++kill) {
        SCOPED_TRACE(testing::Message() << "start " << kill << " after " << lastAck << " acknowledged writes");
        ageEverything(data.path());
        const DriverOutput run = driver.runAndKill(isAck, int(draw() % 150));
        ASSERT_EQ(run.starting(QStringLiteral("state")).size(), 1);
        EXPECT_EQ(run.last(QStringLiteral("check")), QStringLiteral("ok"));
        const qint64 state = run.last(QStringLiteral("state")).toLongLong();
        EXPECT_TRUE(state == lastAck || state == lastAck + 1) << "the store holds write " << state;
        EXPECT_TRUE(run.lines.filter(QStringLiteral("failed")).isEmpty()) << run.lines.join(QLatin1Char('\n')).toStdString();
        // At most one leftover per kill, whatever was left is no obstacle:
        // this run's writes were acknowledged all the same.
        if (const QString strays = run.last(QStringLiteral("strays")); !strays.isEmpty()) {
            EXPECT_LE(strays.toInt(), kill);
        }
        const QString ack = run.last(QStringLiteral("ack"));
        if (!ack.isEmpty()) lastAck = ack.toLongLong();
    }
}

INSTANTIATE_TEST_SUITE_P(CrashPoints, NumberedPoint, testing::Values("music", "rotation", "resume", "thumbnail"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

struct IndexLine {
    int round = 0;
    qint64 rows = -1;
    qint64 pending = -1;
    QString check;
};

std::vector<IndexLine> indexLines(const DriverOutput& run) {
    static const QRegularExpression kLine(QStringLiteral("^(\\d+) rows (-?\\d+) pending (-?\\d+) check (\\S+)$"));
    std::vector<IndexLine> out;
    for (const QString& line : run.starting(QStringLiteral("index"))) {
        const QRegularExpressionMatch m = kLine.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        if (m.hasMatch())
            out.push_back({m.captured(1).toInt(), m.captured(2).toLongLong(), m.captured(3).toLongLong(), m.captured(4)});
    }
    return out;
}

// Files the scan may leave in its folder: the index and SQLite's companions
// (a kill while a new index switches to WAL leaves a rollback journal, which
// SQLite plays back on the next open). Anything else (an index moved aside as
// broken) means one could not be read.
QStringList foreignFiles(const QString& folder) {
    static const QRegularExpression kOurs(QStringLiteral("^index-\\d+\\.db(-wal|-shm|-journal)?$"));
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!kOurs.match(name).hasMatch()) out.append(name);
    return out;
}

TEST(CrashPoints, AScanKilledAnywhereKeepsEveryCommittedBatchAndCompletesOnTheNextStart) {
    QTemporaryDir root, data;
    constexpr int kFolders = 30, kPerFolder = 100, kTotal = kFolders * kPerFolder;
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kPerFolder; ++i)
            test::writeFile(QStringLiteral("%1/album-%2/photo-%3.jpg").arg(root.path()).arg(f).arg(i), QByteArray("x"));

    std::mt19937 draw(22);
    Driver driver({QStringLiteral("scan"), data.path(), root.path()});
    int ackRound = 0;
    qint64 ackFound = 0;
    int doneRound = 0;
    for (int kill = 0; kill <= kKills; ++kill) {
        SCOPED_TRACE(testing::Message() << "start " << kill << ": round " << ackRound << " had " << ackFound
                                        << " files acknowledged, rounds up to " << doneRound << " done");
        const DriverOutput run = driver.runAndKill(isAck, int(draw() % 300));
        for (const IndexLine& index : indexLines(run)) {
            SCOPED_TRACE(testing::Message() << "index " << index.round);
            EXPECT_EQ(index.check, QStringLiteral("ok"));
            if (index.round <= doneRound) {
                EXPECT_EQ(index.rows, kTotal);
                EXPECT_EQ(index.pending, 0);
            } else if (index.round == ackRound) {
                EXPECT_GE(index.rows, ackFound);
            }
        }
        EXPECT_EQ(foreignFiles(data.path()), QStringList());
        EXPECT_TRUE(run.starting(QStringLiteral("scan")).isEmpty()) << run.lines.join(QLatin1Char('\n')).toStdString();
        for (const QString& done : run.starting(QStringLiteral("done"))) doneRound = std::max(doneRound, done.toInt());
        const QString ack = run.last(QStringLiteral("ack"));
        if (!ack.isEmpty()) {
            ackRound = ack.section(QLatin1Char(' '), 0, 0).toInt();
            ackFound = ack.section(QLatin1Char(' '), 1, 1).toLongLong();
        }
    }

    // Left alone, the next start completes what the kills interrupted.
    const DriverOutput finishing = driver.runAndKill([](const QString& line) { return line.startsWith(QLatin1String("done ")); }, 0);
    const int finished = finishing.last(QStringLiteral("done")).toInt();
    ASSERT_GE(finished, std::max(ackRound, 1));
    const DriverOutput after = driver.runAndKill(isAck, 0);
    int complete = 0;
    for (const IndexLine& index : indexLines(after)) {
        if (index.round > finished) continue;
        SCOPED_TRACE(testing::Message() << "index " << index.round);
        EXPECT_EQ(index.check, QStringLiteral("ok"));
        EXPECT_EQ(index.rows, kTotal);
        EXPECT_EQ(index.pending, 0);
        ++complete;
    }
    EXPECT_EQ(complete, finished);
}

}  // namespace
}  // namespace tovalin
