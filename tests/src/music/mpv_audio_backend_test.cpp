// The audio backend over real libmpv players (audio output "null"), with its
// delays in simulated time: the engine runs in real time, and the test moves
// the backend's clock by hand.
#include "src/music/mpv_audio_backend.h"

#include "src/platform/scheduler.h"
#include "support/media_maker.h"
#include "src/player/player.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

TEST(AudioErrorReasonTest, SortsEngineTextsIntoFormatReadAndOutput) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"Failed to RECOGNIZE FILE FORMAT.", "format"},
        {"unsupported", "format"},
        {"Could not open codec.", "format"},
        {"Failed to initialize a decoder for codec 'mp3'", "format"},
        {"no audio or video data played", "format"},
        {"Invalid data found when processing input", "format"},
        {"loading failed", "read"},
        {"Permission denied", "read"},
        {"", "read"},
        {"audio output initialization failed", "output"},
        {"Audio device got stuck!", "output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(audioErrorReason(QString::fromUtf8(c.text)), QString::fromUtf8(c.reason));
    }
}

class MpvAudioBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
        ASSERT_TRUE(_dir.isValid());
        backend = std::make_unique<MpvAudioBackend>(
            clock, std::vector<std::pair<QString, QString>>{{QStringLiteral("ao"), QStringLiteral("null")}});
        backend->onPlaying = [this] { events << QStringLiteral("playing"); };
        backend->onPlayerPaused = [this] { events << QStringLiteral("paused"); };
        backend->onEnded = [this] { events << QStringLiteral("ended"); };
        backend->onError = [this](const QString& reason) { events << QStringLiteral("error:") + reason; };
        backend->onPosition = [this](Duration position) {
            ++positions;
            lowestPosition = std::min(lowestPosition, position);
        };
    }

    MusicTrack tone(const QString& name, double seconds, int hz = 440) {
        const auto path = test::makeTone(_dir.path(), name, seconds, hz);
        EXPECT_TRUE(path.has_value()) << name.toStdString();
        return trackAt(path.value_or(QString()));
    }

    MusicTrack file(const QString& name, const QByteArray& bytes) {
        const QString path = _dir.filePath(name);
        test::writeFile(path, bytes);
        return trackAt(path);
    }

    static MusicTrack trackAt(const QString& path) {
        MusicTrack track;
        track.id = path;
        track.path = path;
        track.title = QFileInfo(path).completeBaseName();
        return track;
    }

    static bool finish(const QFuture<void>& future, int timeoutMs = 5000) {
        return waitUntil([&] { return future.isFinished(); }, timeoutMs);
    }

    int count(const QString& event) const { return static_cast<int>(events.count(event)); }
    bool saw(const QString& event) const { return events.contains(event); }

    // Loads and plays `track` until the engine reports it playing.
    void startPlaying(const MusicTrack& track) {
        ASSERT_TRUE(finish(backend->load(track)));
        (void)backend->play();
        ASSERT_TRUE(waitUntil([&] { return saw(QStringLiteral("playing")); }));
    }

    QTemporaryDir _dir;
    FakeScheduler clock;
    std::unique_ptr<MpvAudioBackend> backend;
    QStringList events;
    int positions = 0;
    Duration lowestPosition = Duration::max();
};

// Opening the music screen and restoring the queue set the volume and the
// position, pause and unload: none of that may load libmpv.
TEST_F(MpvAudioBackendTest, PlayersAreMadeOnlyWhenATrackIsLoadedOrWarmed) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 1.0);
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "warm" : "load");
        MpvAudioBackend fresh(clock, {{QStringLiteral("ao"), QStringLiteral("null")}});
        fresh.setVolume(0.4);
        fresh.unload();
        (void)fresh.seek(Duration{2'000'000});
        fresh.pause();
        (void)fresh.preload(std::nullopt);
        EXPECT_FALSE(fresh.duration().has_value());
        EXPECT_EQ(fresh.position(), Duration{2'000'000});
        EXPECT_FALSE(fresh.hasPlayers());

        ASSERT_TRUE(finish(warm ? fresh.preload(a) : fresh.load(a), 8000));
        EXPECT_TRUE(fresh.hasPlayers());
        EXPECT_EQ(fresh.activePlayer().volume(), 40.0) << "the volume set before";
    }
}

TEST_F(MpvAudioBackendTest, PlaysATrackToItsEndOnce) {
    const MusicTrack track = tone(QStringLiteral("a.wav"), 1.0);
    ASSERT_TRUE(finish(backend->load(track)));
    ASSERT_TRUE(backend->duration().has_value());
    EXPECT_NEAR(backend->duration()->count(), 1'000'000, 50'000);
    EXPECT_EQ(backend->position(), 0us);

    (void)backend->play();
    ASSERT_TRUE(waitUntil([&] { return saw(QStringLiteral("ended")); }, 4000));
    EXPECT_EQ(events.first(), QStringLiteral("playing"));
    EXPECT_EQ(count(QStringLiteral("ended")), 1);
    EXPECT_GT(positions, 3);
    EXPECT_GT(backend->position(), 100ms);

    // A track that played is not reported by the watchdog afterwards.
    clock.advance(4000);
    test::expectQuietFor(200, "no watchdog error and no second end",
                         [&] { return saw(QStringLiteral("error:read")) || count(QStringLiteral("ended")) > 1; });
    EXPECT_FALSE(saw(QStringLiteral("error:read"))) << events.join(u',').toStdString();
    EXPECT_EQ(count(QStringLiteral("ended")), 1);
}

TEST_F(MpvAudioBackendTest, LoadingAnotherTrackOpensItAndStartsAtZero) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 2.0);
    const MusicTrack b = tone(QStringLiteral("b.ogg"), 1.5, 660);
    startPlaying(a);
    ASSERT_TRUE(waitUntil([&] { return backend->position() > 200ms; }));

    QFuture<void> loading = backend->load(b);
    EXPECT_EQ(backend->position(), 0us);
    ASSERT_TRUE(finish(loading));
    EXPECT_EQ(backend->activePlayer().path(), b.path);
    ASSERT_TRUE(backend->duration().has_value());
    EXPECT_NEAR(backend->duration()->count(), 1'500'000, 60'000);
    EXPECT_FALSE(backend->activePlayer().playing());
}

TEST_F(MpvAudioBackendTest, PreloadedTrackSwapsInAndTheOldOneStopsFiftyMillisecondsLater) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 3.0);
    const MusicTrack b = tone(QStringLiteral("b.wav"), 2.0, 660);
    startPlaying(a);
    ASSERT_TRUE(waitUntil([&] { return backend->position() > 200ms; }));

    // The warm-up plays at volume zero in the spare player, unheard by the
    // callbacks: pause the current track first so that only the spare moves.
    backend->pause();
    // Position reports of the paused track may still come; they stand past
    // 200 ms, so they cannot pass for the warm track's.
    ASSERT_TRUE(waitUntil([&] { return saw(QStringLiteral("paused")); }));
    events.clear();
    lowestPosition = Duration::max();
    ASSERT_TRUE(finish(backend->preload(b)));
    test::expectQuietFor(100, "no event from the warming spare", [&] { return !events.isEmpty(); });
    EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();
    // Only the paused current track may still report where it stands; the
    // warm track starts from zero and must not be heard of.
    EXPECT_GT(lowestPosition, 200ms);
    const Player& warm = backend->sparePlayer();
    EXPECT_EQ(warm.path(), b.path);
    EXPECT_FALSE(warm.playing());
    EXPECT_EQ(warm.position(), 0us);
    EXPECT_EQ(warm.volume(), 90.0);

    (void)backend->play();
    ASSERT_TRUE(waitUntil([&] { return saw(QStringLiteral("playing")); }));
    const Player& old = backend->activePlayer();
    QSignalSpy reopened(&warm, &Player::durationChanged);
    QFuture<void> loading = backend->load(b);
    ASSERT_TRUE(finish(loading, 100)) << "a warm track loads without waiting for the engine";
    EXPECT_EQ(&backend->activePlayer(), &warm);
    EXPECT_TRUE(reopened.isEmpty()) << "the warm track was opened again";
    EXPECT_EQ(backend->duration().value_or(0us).count() / 100'000, 20);

    clock.advance(49);
    test::expectQuietFor(100, "the old track playing until its 50 ms", [&] { return !old.playing(); });
    EXPECT_TRUE(old.playing()) << "the old track stopped before its 50 ms";
    clock.advance(1);
    EXPECT_TRUE(waitUntil([&] { return !old.playing(); }, 1000));

    events.clear();
    (void)backend->play();
    ASSERT_TRUE(waitUntil([&] { return saw(QStringLiteral("playing")); }));
    EXPECT_TRUE(warm.playing());
}

TEST_F(MpvAudioBackendTest, VolumeReachesBothPlayersExceptASpareWarmingUp) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 1.0);
    const MusicTrack b = tone(QStringLiteral("b.wav"), 1.0, 660);
    backend->setVolume(0.5);
    EXPECT_EQ(backend->activePlayer().volume(), 50.0);
    EXPECT_EQ(backend->sparePlayer().volume(), 50.0);

    ASSERT_TRUE(finish(backend->load(a)));
    QFuture<void> warming = backend->preload(b);
    backend->setVolume(0.3);
    EXPECT_EQ(backend->activePlayer().volume(), 30.0);
    EXPECT_EQ(backend->sparePlayer().volume(), 50.0) << "a warming spare is left to its warm-up";
    ASSERT_TRUE(finish(warming));
    EXPECT_EQ(backend->sparePlayer().volume(), 30.0);

    // After the warm-up the user turns it down again; the swapped-in track
    // plays at the volume the user set last.
    backend->setVolume(0.2);
    ASSERT_TRUE(finish(backend->load(b)));
    EXPECT_EQ(backend->activePlayer().path(), b.path);
    EXPECT_EQ(backend->activePlayer().volume(), 20.0);
}

TEST_F(MpvAudioBackendTest, PreloadOfNothingReleasesOnlyAWarmedSpare) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 1.0);
    const MusicTrack b = tone(QStringLiteral("b.wav"), 1.0, 660);
    ASSERT_TRUE(finish(backend->load(a)));
    ASSERT_TRUE(finish(backend->preload(b)));
    ASSERT_TRUE(finish(backend->load(b)));
    // The spare holds the old track but nothing warmed: left alone.
    ASSERT_TRUE(finish(backend->preload(std::nullopt)));
    EXPECT_EQ(backend->sparePlayer().path(), a.path);

    ASSERT_TRUE(finish(backend->preload(a)));
    ASSERT_TRUE(finish(backend->preload(std::nullopt)));
    EXPECT_TRUE(backend->sparePlayer().path().isEmpty());
    // Released: loading the track opens it again in the active player.
    ASSERT_TRUE(finish(backend->load(a)));
    EXPECT_EQ(backend->activePlayer().path(), a.path);
    EXPECT_TRUE(backend->sparePlayer().path().isEmpty());
}

TEST_F(MpvAudioBackendTest, WatchdogReportsATrackThatNeverStartsAtMostOncePerFiveSeconds) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 2.0);
    ASSERT_TRUE(finish(backend->load(a)));
    // No events are processed from here on, so the engine never gets to
    // report playing: as far as the backend knows, the track does not start.
    (void)backend->play();
    clock.advance(3999);
    EXPECT_TRUE(events.isEmpty());
    clock.advance(1);
    EXPECT_EQ(events, QStringList{QStringLiteral("error:read")});

    (void)backend->play();
    clock.advance(4000);  // 4 s after the report: quiet
    EXPECT_EQ(count(QStringLiteral("error:read")), 1);
    (void)backend->play();
    clock.advance(4000);  // 8 s after it: reported again
    EXPECT_EQ(count(QStringLiteral("error:read")), 2);

    // Pausing (or loading, or unloading) within the 4 s cancels the check.
    clock.advance(5000);
    (void)backend->play();
    clock.advance(3000);
    backend->pause();
    clock.advance(5000);
    EXPECT_EQ(count(QStringLiteral("error:read")), 2);
}

TEST_F(MpvAudioBackendTest, AnEndWithinTwoSecondsOfAnErrorIsDropped) {
    const struct {
        const char* name;
        qint64 gapMs;
        bool ended;
    } cases[] = {{"end right after the error", 0, false}, {"end two seconds later", 2000, true}};
    const MusicTrack a = tone(QStringLiteral("a.wav"), 1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        ASSERT_TRUE(finish(backend->load(a)));
        (void)backend->play();
        clock.advance(4000);  // the watchdog fires before the engine reports
        ASSERT_EQ(events, QStringList{QStringLiteral("error:read")});
        clock.advance(c.gapMs);
        ASSERT_TRUE(waitUntil([&] { return backend->activePlayer().completed(); }, 4000));
        if (c.ended)
            EXPECT_TRUE(waitUntil([&] { return saw(QStringLiteral("ended")); }, 1000));
        else
            test::expectQuietFor(50, "no end reported", [&] { return saw(QStringLiteral("ended")); });
        EXPECT_EQ(saw(QStringLiteral("ended")), c.ended) << events.join(u',').toStdString();
    }
}

TEST_F(MpvAudioBackendTest, BrokenFilesAreReportedAndTheNextTrackStillPlays) {
    const MusicTrack good = tone(QStringLiteral("good.wav"), 1.0);
    QFile mp3File(tone(QStringLiteral("full.mp3"), 2.0).path);
    ASSERT_TRUE(mp3File.open(QIODevice::ReadOnly));
    const QByteArray mp3 = mp3File.readAll();

    const struct {
        const char* name;
        QByteArray bytes;
        const char* outcome;  // the first thing the backend reports
    } cases[] = {
        {"empty.mp3", QByteArray(), "error:format"},
        {"words.mp3", QByteArray("not a song, just words\n").repeated(100), "error:format"},
        {"header-only.mp3", mp3.left(48), "error:format"},
        {"cut.mp3", mp3.left(mp3.size() / 3), "ended"},
        {"wav-named.mp3", QByteArray(), "ended"},  // filled below: the engine sniffs the content
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MusicTrack bad = file(QString::fromUtf8(c.name), c.bytes);
        if (QByteArray(c.name) == "wav-named.mp3") {
            QFile wav(tone(QStringLiteral("short.wav"), 0.5).path);
            ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
            bad = file(QString::fromUtf8(c.name), wav.readAll());
        }
        events.clear();
        (void)backend->load(bad);
        (void)backend->play();
        ASSERT_TRUE(waitUntil([&] { return saw(QStringLiteral("ended")) || events.join(u',').contains(u"error"); }))
            << events.join(u',').toStdString();
        // A header with no frames is refused, played as silence or left stuck
        // until the watchdog gives up, depending on how far the demuxer got
        // (and how slow the machine is): each reports the file and moves on.
        const bool headerOnly = QByteArray(c.name) == "header-only.mp3";
        EXPECT_TRUE(saw(QString::fromUtf8(c.outcome)) ||
                    (headerOnly && (saw(QStringLiteral("ended")) || saw(QStringLiteral("error:read")))))
            << events.join(u',').toStdString();
        EXPECT_LE(events.filter(QStringLiteral("error")).size(), 1);

        // What the queue does next: the following track plays.
        events.clear();
        startPlaying(good);
        EXPECT_FALSE(events.join(u',').contains(u"error")) << events.join(u',').toStdString();
    }
}

TEST_F(MpvAudioBackendTest, AFailedWarmUpIsDiscardedAndTheTrackOpensOnLoad) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 1.0);
    const MusicTrack broken = file(QStringLiteral("empty.flac"), QByteArray());
    ASSERT_TRUE(finish(backend->load(a)));
    ASSERT_TRUE(finish(backend->preload(broken)));
    test::expectQuietFor(100, "no event from the failed warm-up", [&] { return !events.isEmpty(); });
    EXPECT_TRUE(events.isEmpty()) << "a spare's error is not the current track's";

    ASSERT_TRUE(finish(backend->load(broken)));
    EXPECT_EQ(backend->activePlayer().path(), broken.path);
    ASSERT_TRUE(waitUntil([&] { return saw(QStringLiteral("error:format")); })) << events.join(u',').toStdString();
    EXPECT_FALSE(backend->duration().has_value());
}

TEST_F(MpvAudioBackendTest, UnloadStopsBothPlayersAndSilencesTheCallbacks) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 2.0);
    const MusicTrack b = tone(QStringLiteral("b.wav"), 2.0, 660);
    startPlaying(a);
    ASSERT_TRUE(finish(backend->preload(b)));
    ASSERT_TRUE(waitUntil([&] { return backend->position() > 100ms; }));

    backend->unload();
    EXPECT_EQ(backend->position(), 0us);
    EXPECT_FALSE(backend->duration().has_value());
    events.clear();
    positions = 0;
    ASSERT_TRUE(waitUntil([&] {
        return backend->activePlayer().path().isEmpty() && !backend->activePlayer().playing() &&
               backend->sparePlayer().path().isEmpty();
    }));
    clock.advance(5000);
    test::expectQuietFor(200, "no callback after unloading", [&] { return !events.isEmpty() || positions > 0; });
    EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();
    EXPECT_EQ(positions, 0);
}

}  // namespace
// An audio output that cannot open (here a PCM file in a folder that does
// not exist, as a machine without a sound server fails) is reported as
// "output", not as a fault of the track.
TEST_F(MpvAudioBackendTest, AnOutputThatCannotOpenIsReportedAsSuch) {
    const MusicTrack a = tone(QStringLiteral("a.wav"), 3.0);
    backend = std::make_unique<MpvAudioBackend>(
        clock, std::vector<std::pair<QString, QString>>{
                   {QStringLiteral("ao"), QStringLiteral("pcm")},
                   {QStringLiteral("ao-pcm-file"), _dir.filePath(QStringLiteral("missing/out.wav"))}});
    backend->onError = [this](const QString& reason) { events << QStringLiteral("error:") + reason; };
    backend->onPlaying = [this] { events << QStringLiteral("playing"); };
    (void)backend->load(a);
    (void)backend->seek(std::chrono::seconds(2));
    (void)backend->play();
    ASSERT_TRUE(waitUntil([&] { return !events.filter(QStringLiteral("error:")).isEmpty(); }, 5000))
        << events.join(u' ').toStdString();
    EXPECT_EQ(events.filter(QStringLiteral("error:")), QStringList{QStringLiteral("error:output")});
}

}  // namespace tovalin
