/*
 * Runs the player on short media made with ffmpeg, from opening through playing, seeking, looping
 * and stopping to its destruction. A request returns a future, and await turns it into an optional
 * that is empty when no answer came. Playback state such as duration and completion is followed
 * separately, so the tests use waitUntil before they read it. Signal spies are created before the
 * step whose signals they must catch.
 */
#include "src/player/player.h"

#include "support/media_maker.h"
#include "support/player_fixture.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

// Gives each test its own temporary directory for media. Players are local to the test bodies, so
// they are gone before the directory and its files are removed.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on ffmpeg
        // being there.
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
        ASSERT_TRUE(_dir.isValid());
    }

    // Returns the path of a generated tone. ASSERT cannot be used in a function that returns a
    // value, so a failure is recorded with EXPECT and the test goes on with an empty path.
    QString tone(const QString& name, double seconds) {
        const auto path = test::makeTone(_dir.path(), name, seconds);
        EXPECT_TRUE(path.has_value()) << name.toStdString();
        return path.value_or(QString());
    }

    QString dir() const { return _dir.path(); }

    QTemporaryDir _dir;
};

TEST_F(PlayerTest, OpenLoadsPausedWithItsDuration) {
    const QString path = tone(QStringLiteral("a.wav"), 1.0);
    Player player(test::headlessPlayerConfig());
    ASSERT_TRUE(player.isValid()) << player.initError().toStdString();

    const auto result = await(player.open(path));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok()) << result->error.toStdString();
    // An answered open does not yet promise a known duration, hence the separate wait.
    ASSERT_TRUE(waitUntil([&] { return player.duration() > 0us; }));
    // Durations are in microseconds: 1 s with 50 ms of tolerance either way.
    EXPECT_NEAR(player.duration().count(), 1'000'000, 50'000);
    EXPECT_EQ(player.path(), path);

    // Opened without starting: nothing moves while we wait a little.
    test::expectQuietFor(300, "an opened track standing still",
                         [&] { return player.playing() || player.position() != 0us; });
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.position(), 0us);
}

TEST_F(PlayerTest, PlaysToTheEndThenRestartsAfterASeekToZero) {
    const QString path = tone(QStringLiteral("a.ogg"), 0.6);
    Player player(test::headlessPlayerConfig());
    QSignalSpy playing(&player, &Player::playingChanged);
    QSignalSpy completed(&player, &Player::completedChanged);
    QSignalSpy errors(&player, &Player::error);
    // A missing answer becomes a failed result with the text "timeout", so one check covers both a
    // refusal and a silence.
    ASSERT_TRUE(await(player.open(path)).value_or(PlayerResult{"timeout"}).ok());

    ASSERT_TRUE(await(player.play()).value_or(PlayerResult{"timeout"}).ok());
    ASSERT_TRUE(waitUntil([&] { return player.completed(); }));
    EXPECT_FALSE(player.playing());
    // More than two changes are allowed on the way; what counts is that the first says playing and
    // the last says not playing.
    ASSERT_GE(playing.count(), 2);
    EXPECT_TRUE(playing.first().at(0).toBool());
    EXPECT_FALSE(playing.last().at(0).toBool());
    EXPECT_EQ(completed.count(), 1);
    // The position stays where playback ended and does not fall back to zero by itself.
    EXPECT_GT(player.position(), 100ms);

    // The file stays open at its end, so the same player starts it again.
    (void)await(player.seek(0us));
    (void)await(player.play());
    // Playing has to be seen first: the completed state of the first run could otherwise satisfy
    // the wait for completion below at once.
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }));
    EXPECT_FALSE(player.completed());
    ASSERT_TRUE(waitUntil([&] { return player.completed(); }));
    EXPECT_TRUE(errors.isEmpty());
}

// Each broken input fails its open with libmpv's text and reports exactly one
// error; nothing of it is ever reported as played to the end.
TEST_F(PlayerTest, BrokenFilesFailTheirOpenWithOneError) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool create;
        const char* text;  // part of the engine's verdict
    };
    const Case cases[] = {
        {"empty.mp3", QByteArray(), true, "recognize file format"},
        {"text-named.mp3", QByteArray("this is not audio at all\n").repeated(40), true, "recognize file format"},
        {"missing.mp3", QByteArray(), false, "Failed to open"},
    };
    // One player serves all the cases, which also shows that a failed open does not spoil the
    // next. The spies are made anew in the loop, so their counts start at zero.
    Player player(test::headlessPlayerConfig());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir() + QLatin1Char('/') + QLatin1String(c.name);
        if (c.create) test::writeFile(path, c.bytes);
        QSignalSpy errors(&player, &Player::error);
        QSignalSpy completed(&player, &Player::completedChanged);
        const auto result = await(player.open(path));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->ok());
        // The error signal may arrive after the future's answer. The return value is not needed,
        // because the count is asserted after the quiet period.
        waitUntil([&] { return !errors.isEmpty(); }, 2000);
        test::expectQuietFor(200, "no second error", [&] { return errors.count() > 1; });
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.first().at(0).toString(), result->error);
        EXPECT_TRUE(result->error.contains(QLatin1String(c.text))) << result->error.toStdString();
        EXPECT_TRUE(completed.isEmpty());
        EXPECT_FALSE(player.playing());
    }
}

TEST_F(PlayerTest, TruncatedMp3PlaysWhatItHasAndEnds) {
    const QString full = tone(QStringLiteral("full.mp3"), 2.0);
    QFile file(full);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = dir() + QStringLiteral("/cut.mp3");
    // Cutting by bytes can end inside an MP3 frame. About a third of the 2 s tone remains, well
    // within the 4 s allowed below.
    test::writeFile(cut, bytes.left(bytes.size() / 3));

    Player player(test::headlessPlayerConfig());
    ASSERT_TRUE(await(player.open(cut)).value_or(PlayerResult{"timeout"}).ok());
    (void)await(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.completed(); }, 4000));
}

TEST_F(PlayerTest, AnOpenReplacedBeforeItLoadedFailsAsStopped) {
    const QString a = tone(QStringLiteral("a.wav"), 1.0);
    const QString b = tone(QStringLiteral("b.wav"), 1.5);
    Player player(test::headlessPlayerConfig());
    QFuture<PlayerResult> first = player.open(a);
    // Sent before the first open is awaited. The replaced request must still finish its future, or
    // a caller waiting for it would hang.
    QFuture<PlayerResult> second = player.open(b);
    const auto firstResult = await(first);
    const auto secondResult = await(second);
    ASSERT_TRUE(firstResult && secondResult);
    EXPECT_EQ(firstResult->error, QStringLiteral("stopped"));
    EXPECT_TRUE(secondResult->ok());
    ASSERT_TRUE(waitUntil([&] { return player.duration() > 0us; }));
    // The two tones differ in length, so 1.5 s proves that the duration belongs to the second
    // file.
    EXPECT_NEAR(player.duration().count(), 1'500'000, 50'000);
    EXPECT_EQ(player.path(), b);
}

// The engine only reports a duration when it changes: two files of the same
// length in a row must still each report theirs.
TEST_F(PlayerTest, EveryOpenReportsItsDurationEvenWhenItEqualsThePreviousOne) {
    const QString a = tone(QStringLiteral("a.wav"), 1.0);
    const QString b = tone(QStringLiteral("b.mp3"), 1.0);
    Player player(test::headlessPlayerConfig());
    for (const QString& path : {a, b, a}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(await(player.open(path)).value_or(PlayerResult{"timeout"}).ok());
        ASSERT_TRUE(waitUntil([&] { return player.duration() > 0us; }, 2000));
        // The tolerance is wider than for WAV alone because MP3 holds whole frames, so its length
        // need not match exactly.
        EXPECT_NEAR(player.duration().count(), 1'000'000, 60'000);
    }
}

TEST_F(PlayerTest, SeekShowsTheNewPositionAtOnceAndPlaysOnFromThere) {
    const QString path = tone(QStringLiteral("a.flac"), 2.0);
    Player player(test::headlessPlayerConfig());
    ASSERT_TRUE(await(player.open(path)).value_or(PlayerResult{"timeout"}).ok());
    QFuture<PlayerResult> seek = player.seek(1500ms);
    // Read before the seek is awaited, so the new position has to be set by the call itself and
    // not by the engine's reply.
    EXPECT_EQ(player.position(), 1500ms);
    EXPECT_TRUE(await(seek).value_or(PlayerResult{"timeout"}).ok());
    // Created after the seek was answered, to record what playback reports from here on.
    QSignalSpy positions(&player, &Player::positionChanged);
    (void)await(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.completed(); }, 3000));
    ASSERT_FALSE(positions.isEmpty());
    // Allows 100 ms below the target; a start from the beginning of the file would be far lower.
    EXPECT_GE(positions.first().at(0).value<std::chrono::microseconds>(), 1400ms);
}

TEST_F(PlayerTest, StopEmptiesThePlayer) {
    const QString path = tone(QStringLiteral("a.wav"), 2.0);
    Player player(test::headlessPlayerConfig());
    ASSERT_TRUE(await(player.open(path)).value_or(PlayerResult{"timeout"}).ok());
    (void)await(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.position() > 100ms; }));
    (void)await(player.stop());
    // The answer to stop is not taken as proof that the state has settled, so both signs are
    // awaited before the rest is checked.
    ASSERT_TRUE(waitUntil([&] { return !player.playing() && player.duration() == 0us; }));
    EXPECT_EQ(player.position(), 0us);
    EXPECT_TRUE(player.path().isEmpty());
    EXPECT_FALSE(player.completed());
}

TEST_F(PlayerTest, LoopingFileNeverCompletes) {
    // Long enough that the wrap is not hidden inside the audio buffer.
    const QString path = tone(QStringLiteral("a.wav"), 1.2);
    Player player(test::headlessPlayerConfig());
    QSignalSpy completed(&player, &Player::completedChanged);
    (void)await(player.setLoopMode(LoopMode::file));
    ASSERT_TRUE(await(player.open(path)).value_or(PlayerResult{"timeout"}).ok());
    (void)await(player.play());
    // The position falls back once the file wraps around. The engine reports
    // the audible position, which trails its audio buffer.
    std::chrono::microseconds highest{0};
    // The peak is updated before the comparison. With a peak of 1100 ms, a position of 100 ms is
    // below 800 ms and counts as a wrap, while a small step back does not.
    ASSERT_TRUE(waitUntil([&] {
        highest = std::max(highest, player.position());
        return highest > 500ms && player.position() < highest - 300ms;
    }));
    EXPECT_TRUE(player.playing());
    EXPECT_TRUE(completed.isEmpty());

    (void)await(player.setLoopMode(LoopMode::none));
    // Switching looping off during playback lets the current pass run to its end, and completion
    // is then reported.
    ASSERT_TRUE(waitUntil([&] { return player.completed(); }));
}

TEST_F(PlayerTest, VolumeIsClampedToTheEngineRange) {
    // No file is opened here: the volume can be set and read without media. 150 becomes 100 and -3
    // becomes 0.
    Player player(test::headlessPlayerConfig());
    EXPECT_TRUE(await(player.setVolume(150)).value_or(PlayerResult{"timeout"}).ok());
    EXPECT_EQ(player.volume(), 100.0);
    EXPECT_TRUE(await(player.setVolume(-3)).value_or(PlayerResult{"timeout"}).ok());
    EXPECT_EQ(player.volume(), 0.0);
}

TEST_F(PlayerTest, EngineErrorsArriveAsLogMessages) {
    const QString path = dir() + QStringLiteral("/garbage.ogg");
    // The name promises Ogg but the content is one repeated byte, so the engine has something to
    // complain about.
    test::writeFile(path, QByteArray(4096, '\x5a'));
    Player player(test::headlessPlayerConfig());
    QSignalSpy log(&player, &Player::logMessage);
    (void)await(player.open(path));
    ASSERT_TRUE(waitUntil([&] { return !log.isEmpty(); }, 2000));
    // Each message must have a non-empty first field, a level in the second and a text in the
    // third that is more than white space. Levels below error must not come through with this
    // configuration.
    for (const QList<QVariant>& message : log) {
        EXPECT_FALSE(message.at(0).toString().isEmpty());
        const QString level = message.at(1).toString();
        EXPECT_TRUE(level == QStringLiteral("error") || level == QStringLiteral("fatal")) << level.toStdString();
        EXPECT_FALSE(message.at(2).toString().trimmed().isEmpty());
    }
}

TEST_F(PlayerTest, RejectedConfigurationLeavesAnInvalidPlayerThatFailsEveryRequest) {
    PlayerConfig config = test::headlessPlayerConfig();
    // One unknown option is enough to make the set-up fail, and its name must appear in the error
    // so that the wrong setting can be found.
    config.options.push_back({QStringLiteral("no-such-option"), QStringLiteral("1")});
    Player player(config);
    EXPECT_FALSE(player.isValid());
    EXPECT_TRUE(player.initError().contains(QStringLiteral("no-such-option")));
    // The file itself is fine, so the failure comes from the player. Its future still finishes,
    // carrying the set-up error.
    const auto result = await(player.open(tone(QStringLiteral("a.wav"), 0.2)));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, player.initError());
    // This call returns its result directly, so it needs no await.
    EXPECT_FALSE(player.setEngineProperty(QStringLiteral("volume"), QStringLiteral("10")).ok());
}

TEST_F(PlayerTest, ManyPlayersComeAndGoWithoutLeakingThreads) {
    const QString path = tone(QStringLiteral("a.wav"), 0.5);
    // Linux keeps one directory per thread of the process here, so the number of entries is the
    // number of threads.
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    {
        // The first player starts libmpv's process-wide helpers.
        Player warm(test::headlessPlayerConfig());
        (void)await(warm.open(path));
    }
    const auto before = threads();
    // Each player is destroyed at the end of its round, straight after play was requested, so the
    // clean-up is tested with a file open.
    for (int i = 0; i < 5; ++i) {
        Player player(test::headlessPlayerConfig());
        (void)await(player.open(path));
        (void)await(player.play());
    }
    // Threads may take a moment to disappear, hence the wait. Fewer than before is fine too.
    EXPECT_TRUE(waitUntil([&] { return threads() <= before; }, 3000)) << threads() << " > " << before;
}

}  // namespace
}  // namespace tovalin
