// The video pool over real libmpv players (no video output, no sound card).
#include "src/viewer/video_pool.h"

#include "src/video_music/video_music_coordinator.h"
#include "src/platform/scheduler.h"
#include "support/log_capture.h"
#include "support/media_maker.h"
#include "support/player_fixture.h"
#include "src/viewer/video_page.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

class FakeMusic final : public MusicPort {
public:
    bool playing() const override { return _playing; }
    void pause() override { _playing = false; }
    void resume() override { _playing = true; }
    bool _playing = false;
};

// Spins the event loop until `future` finishes.
void finish(QFuture<void> future) { EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 10000)); }

// The number of threads of this process, from the kernel.
int threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
    return -1;
}

class VideoPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
        ASSERT_TRUE(_dir.isValid());
        _coordinator = std::make_unique<VideoMusicCoordinator>([this] { return _keep; }, _scheduler);
        _coordinator->setPort(&_music);
    }

    // Short clips, made once per test and copied under further names.
    QString clip(const QString& name, double seconds = 2.0) {
        const auto path = test::makeVideo(_dir.path(), name, seconds, 160, 120);
        EXPECT_TRUE(path.has_value()) << name.toStdString();
        return path.value_or(QString());
    }
    QString copyOf(const QString& source, const QString& name) {
        const QString path = _dir.filePath(name);
        EXPECT_TRUE(QFile::copy(source, path));
        return path;
    }

    // An H.264 MKV whose CodecPrivate element (ID 63 A2) is overwritten with
    // 0xFF bytes.
    QString mkvWithBrokenCodecPrivate() {
        const auto made = test::ffmpeg(_dir.path(), "private.mkv",
                                       {"-f", "lavfi", "-i", "color=c=red:s=160x120:r=25:d=1", "-c:v", "libx264",
                                        "-pix_fmt", "yuv420p"});
        EXPECT_TRUE(made.has_value());
        QFile file(made.value_or(QString()));
        if (!file.open(QIODevice::ReadWrite)) return {};
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf(QByteArray::fromHex("63a2"));
        EXPECT_GT(at, 0) << "no CodecPrivate element";
        if (at <= 0 || at + 3 > bytes.size()) return file.fileName();
        // The element's size: an EBML variable-length integer.
        const auto first = static_cast<quint8>(bytes[at + 2]);
        int length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
        quint64 size = first & (0xFF >> length);
        for (int i = 1; i < length; ++i) size = (size << 8) | static_cast<quint8>(bytes[at + 2 + i]);
        const qsizetype data = at + 2 + length;
        EXPECT_LE(data + qsizetype(size), bytes.size());
        for (qsizetype i = data; i < std::min(bytes.size(), data + qsizetype(size)); ++i) bytes[i] = '\xff';
        file.seek(0);
        file.write(bytes);
        return file.fileName();
    }

    std::unique_ptr<VideoPool> makePool() {
        return std::make_unique<VideoPool>(*_coordinator,
                                           std::vector<std::pair<QString, QString>>{{"ao", "null"}});
    }

    static VideoSlot* acquired(VideoPool& pool, const QString& path, bool play) {
        const auto r = await(pool.acquire(path, play), 10000);
        EXPECT_TRUE(r.has_value()) << "acquire did not finish";
        if (!r) return nullptr;
        EXPECT_TRUE(r->ok()) << r->error.toStdString();
        return r->slot;
    }

    QTemporaryDir _dir;
    FakeScheduler _scheduler;
    FakeMusic _music;
    bool _keep = false;
    std::unique_ptr<VideoMusicCoordinator> _coordinator;
};

TEST_F(VideoPoolTest, FirstAcquireMakesBothPlayersOnceAndReusesAHeldPath) {
    const QString a = clip("a.mp4", 3.0);
    // Gone with the test, whichever assertion ends it.
    const test::LogCapture log;
    auto pool = makePool();
    EXPECT_TRUE(pool->playerSlots().empty());
    VideoSlot* slot = acquired(*pool, a, true);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(pool->playerSlots().size(), 2u);
    EXPECT_EQ(slot, pool->playerSlots()[0].get());
    EXPECT_EQ(pool->current(), a);
    ASSERT_TRUE(waitUntil([&] { return slot->player->position() > 300ms; }));

    // A path a slot holds is not opened again: the position keeps running.
    const auto before = slot->player->position();
    EXPECT_EQ(acquired(*pool, a, false), slot);
    EXPECT_GE(slot->player->position(), before);
    EXPECT_TRUE(slot->player->playing());
    (void)acquired(*pool, clip("b.mp4"), false);
    EXPECT_EQ(log.starting(QStringLiteral("TVLN video output: gpu")), QStringList{QStringLiteral("TVLN video output: gpu")})
        << "one line, for the first players only";
}

TEST_F(VideoPoolTest, PreloadNeverTakesTheCurrentPlayer) {
    const QString a = clip("a.mp4");
    const QString b = copyOf(a, "b.mp4"), c = copyOf(a, "c.mp4");
    auto pool = makePool();
    VideoSlot* sa = acquired(*pool, a, true);
    VideoSlot* sb = acquired(*pool, b, false);
    ASSERT_TRUE(sa && sb);
    EXPECT_NE(sa, sb);
    // A was used last, but it is current: C goes into B's player.
    VideoSlot* sc = acquired(*pool, c, false);
    EXPECT_EQ(sc, sb);
    EXPECT_EQ(sb->path, c);
    EXPECT_EQ(sa->path, a);
    EXPECT_TRUE(waitUntil([&] { return sa->player->playing(); }));
    EXPECT_FALSE(sc->player->playing());
}

// The viewer asks for the video it settles on and, before that request is
// through, preloads the next neighbour; quick paging overlaps requests.
TEST_F(VideoPoolTest, RequestsThatOverlapLeaveTheLastVideoAskedForPlaying) {
    const QString a = clip("a.mp4");
    const QString b = copyOf(a, "b.mp4"), c = copyOf(a, "c.mp4"), d = copyOf(a, "d.mp4");
    auto pool = makePool();
    VideoSlot* sa = acquired(*pool, a, true);
    VideoSlot* sb = acquired(*pool, b, false);
    ASSERT_TRUE(sa && sb);

    {
        SCOPED_TRACE("a step onto the preloaded B, then C preloaded at once");
        QFuture<AcquireResult> toB = pool->acquire(b, true);
        QFuture<AcquireResult> nextC = pool->acquire(c, false);
        const auto rb = await(toB, 10000), rc = await(nextC, 10000);
        ASSERT_TRUE(rb && rc);
        EXPECT_TRUE(rb->ok() && rb->slot == sb) << rb->error.toStdString();
        EXPECT_TRUE(rc->ok() && rc->slot == sa) << "C goes into the player B's video leaves";
        EXPECT_EQ(pool->current(), b);
        EXPECT_EQ(sb->path, b);
        EXPECT_TRUE(waitUntil([&] { return sb->player->playing() && !sa->player->playing(); }));
    }
    {
        SCOPED_TRACE("a jump to D that is not loaded, overtaken by a step back to B");
        QFuture<AcquireResult> toD = pool->acquire(d, true);
        QFuture<AcquireResult> backToB = pool->acquire(b, true);
        const auto rd = await(toD, 10000), rb = await(backToB, 10000);
        ASSERT_TRUE(rd && rb);
        EXPECT_TRUE(rd->error.isEmpty()) << "a superseded request is no failure: " << rd->error.toStdString();
        EXPECT_TRUE(rb->ok());
        EXPECT_TRUE(waitUntil([&] { return sb->player->playing(); }));
        EXPECT_EQ(pool->current(), b);
        EXPECT_EQ(_coordinator->currentVideo(), b);
        finish(QtFuture::makeReadyFuture());  // late continuations of D
        EXPECT_EQ(pool->current(), b);
        for (const auto& slot : pool->playerSlots()) {
            EXPECT_TRUE(slot.get() == sb || !slot->player->playing());
        }
    }
    {
        SCOPED_TRACE("a photo shown before the video asked for was loaded");
        QFuture<AcquireResult> toA = pool->acquire(a, true);
        QFuture<void> paused = pool->pauseAll();
        ASSERT_TRUE(await(toA, 10000).has_value());
        finish(paused);
        EXPECT_FALSE(pool->current().has_value());
        EXPECT_TRUE(waitUntil([&] {
            return std::none_of(pool->playerSlots().begin(), pool->playerSlots().end(),
                                [](const auto& slot) { return slot->player->playing(); });
        }));
    }
}

// While the pager moves from A to its preloaded neighbour B it already builds
// the page after B; that page must not take B's player.
TEST_F(VideoPoolTest, APageThatIsNotCurrentTakesOnlyAFreePlayerAndWaitsForThePreload) {
    const QString a = clip("a.mp4");
    const QString b = copyOf(a, "b.mp4"), c = copyOf(a, "c.mp4");
    auto pool = makePool();
    VideoPage first(b, *pool, false);
    ASSERT_TRUE(waitUntil([&] { return first.slot() != nullptr; }, 10000)) << "a free player is lent";
    VideoSlot* sa = acquired(*pool, a, true);
    VideoSlot* sb = pool->slotFor(b);
    ASSERT_TRUE(sa && sb && sa != sb);

    VideoPage beyond(c, *pool, false);
    const auto lent = await(pool->lend(c), 10000);
    ASSERT_TRUE(lent.has_value());
    EXPECT_EQ(lent->slot, nullptr);
    EXPECT_TRUE(lent->error.isEmpty());
    finish(QtFuture::makeReadyFuture());
    EXPECT_EQ(sb->path, b) << "the preloaded neighbour keeps its player";
    EXPECT_EQ(beyond.shows(), VideoPage::Shows::placeholder);
    EXPECT_FALSE(beyond.attachError().has_value());

    // The screen's own preload of C (A left for B) reaches the waiting page.
    (void)acquired(*pool, b, true);
    EXPECT_EQ(acquired(*pool, c, false), sa);
    EXPECT_TRUE(waitUntil([&] { return beyond.slot() == sa && beyond.shows() == VideoPage::Shows::surface; }));
}

TEST_F(VideoPoolTest, WithoutACurrentVideoTheLeastRecentlyUsedPlayerIsTaken) {
    const QString a = clip("a.mp4");
    const QString b = copyOf(a, "b.mp4"), c = copyOf(a, "c.mp4");
    auto pool = makePool();
    VideoSlot* sa = acquired(*pool, a, false);
    VideoSlot* sb = acquired(*pool, b, false);
    EXPECT_EQ(acquired(*pool, a, false), sa);  // A is now the more recent
    EXPECT_EQ(acquired(*pool, c, false), sb);
    EXPECT_EQ(pool->slotFor(b), nullptr);
    EXPECT_FALSE(pool->current().has_value());
}

TEST_F(VideoPoolTest, ToggleOnTheNeighbourMakesItCurrentAndPausesTheOld) {
    const QString a = clip("a.mp4");
    const QString b = copyOf(a, "b.mp4");
    auto pool = makePool();
    VideoSlot* sa = acquired(*pool, a, true);
    VideoSlot* sb = acquired(*pool, b, false);
    EXPECT_EQ(_coordinator->currentVideo(), a);

    finish(pool->toggle(sb));
    EXPECT_EQ(pool->current(), b);
    EXPECT_EQ(_coordinator->currentVideo(), b);
    EXPECT_TRUE(waitUntil([&] { return sb->player->playing() && !sa->player->playing(); }));

    // Toggling the current one pauses it and plays it again.
    finish(pool->toggle(sb));
    EXPECT_TRUE(waitUntil([&] { return !sb->player->playing(); }));
    finish(pool->toggle(sb));
    EXPECT_TRUE(waitUntil([&] { return sb->player->playing(); }));
}

// The video left stops as soon as another is asked to play, not once that
// one is open: its frames would compete with the open.
TEST_F(VideoPoolTest, TheVideoLeftPausesBeforeTheNextOneIsLoaded) {
    const QString a = clip("a.mp4", 5.0);
    const QString b = copyOf(a, "b.mp4");
    auto pool = makePool();
    VideoSlot* sa = acquired(*pool, a, true);
    ASSERT_TRUE(waitUntil([&] { return sa->player->playing(); }));
    std::optional<bool> leftPlayingAtLoad;
    QObject::connect(pool.get(), &VideoPool::loaded, pool.get(), [&](const QString& path) {
        if (path == b) leftPlayingAtLoad = sa->player->playing();
    });
    VideoSlot* sb = acquired(*pool, b, true);
    ASSERT_NE(sb, sa);
    EXPECT_EQ(leftPlayingAtLoad, false);
    EXPECT_TRUE(waitUntil([&] { return sb->player->playing(); }));
}

TEST_F(VideoPoolTest, PlanIsAppliedToTheCurrentPlayer) {
    const QString a = clip("a.mp4");
    auto pool = makePool();

    // With no current video only the flag changes.
    finish(pool->setMuted(true));
    EXPECT_TRUE(pool->muted());
    finish(pool->setMuted(false));

    // Music over videos: the video is silent and loops.
    _keep = true;
    _music._playing = true;
    VideoSlot* slot = acquired(*pool, a, true);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(pool->muted());
    EXPECT_EQ(slot->player->volume(), 0.0);
    EXPECT_TRUE(_music.playing());

    finish(pool->setMuted(false));
    EXPECT_FALSE(pool->muted());
    EXPECT_EQ(slot->player->volume(), 100.0);

    // A plan pushed by the coordinator goes to the current player at once.
    _coordinator->planListener()(VideoPlan{true, true});
    EXPECT_TRUE(pool->muted());
    EXPECT_TRUE(waitUntil([&] { return slot->player->volume() == 0.0; }));
}

TEST_F(VideoPoolTest, EndOfANonLoopingVideoIsReportedAndToggleRestartsIt) {
    const QString a = clip("short.mp4", 0.6);
    const QString b = copyOf(a, "b.mp4");
    // Music that the video pauses: the video then plays once.
    _music._playing = true;
    auto pool = makePool();
    VideoSlot* slot = acquired(*pool, a, true);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(_music.playing());
    ASSERT_TRUE(waitUntil([&] { return pool->ended(); }, 8000));
    EXPECT_FALSE(slot->player->playing());

    finish(pool->toggle(slot));
    EXPECT_FALSE(pool->ended());
    EXPECT_TRUE(waitUntil([&] { return slot->player->playing(); }));
    EXPECT_LT(slot->player->position(), 500ms);
    ASSERT_TRUE(waitUntil([&] { return pool->ended(); }, 8000));

    // An end in a player that is not current is ignored.
    VideoSlot* other = acquired(*pool, b, false);
    finish(pool->toggle(slot));  // restart A; B stays preloaded
    ASSERT_TRUE(waitUntil([&] { return slot->player->playing(); }));
    // Pooled players loop until a plan says otherwise; this one must end.
    ASSERT_TRUE(await(other->player->setLoopMode(LoopMode::none)).has_value());
    (void)await(other->player->play());
    ASSERT_TRUE(waitUntil([&] { return other->player->completed(); }, 8000));
    EXPECT_EQ(pool->current(), a);
}

TEST_F(VideoPoolTest, PauseAllLeavesTheCurrentVideo) {
    const QString a = clip("a.mp4");
    auto pool = makePool();
    VideoSlot* slot = acquired(*pool, a, true);
    ASSERT_TRUE(waitUntil([&] { return slot->player->playing(); }));
    finish(pool->pauseAll());
    EXPECT_FALSE(pool->current().has_value());
    EXPECT_FALSE(_coordinator->currentVideo().has_value());
    EXPECT_TRUE(waitUntil([&] { return !slot->player->playing(); }));
    EXPECT_EQ(pool->slotFor(a), slot);  // kept, paused, for reuse
}

TEST_F(VideoPoolTest, BadFilesFailTheAcquireWithoutHanging) {
    const QString good = clip("good.mp4");
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString truncated = _dir.filePath("truncated.mp4");
    test::writeFile(truncated, bytes.left(bytes.size() / 3));
    const QString garbage = _dir.filePath("garbage.mp4");
    test::writeFile(garbage, QByteArray(4096, '\x5a'));
    const QString missing = _dir.filePath("gone.mp4");

    auto pool = makePool();
    for (const QString& path : {garbage, missing}) {
        SCOPED_TRACE(path.toStdString());
        const auto r = await(pool->acquire(path, true), 10000);
        ASSERT_TRUE(r.has_value()) << "hung";
        EXPECT_FALSE(r->ok());
        EXPECT_FALSE(r->error.isEmpty());
        EXPECT_NE(pool->slotFor(path), nullptr);  // the slot keeps the path
    }
    // A truncated file opens (its head is intact) or fails; so does an MKV
    // whose decoder set-up (CodecPrivate) is garbage. Neither hangs.
    const QString brokenPrivate = mkvWithBrokenCodecPrivate();
    for (const QString& path : {truncated, brokenPrivate}) {
        SCOPED_TRACE(path.toStdString());
        const auto r = await(pool->acquire(path, true), 10000);
        ASSERT_TRUE(r.has_value()) << "hung";
        EXPECT_TRUE(r->ok() || !r->error.isEmpty());
    }
    // An audio-only file is played for its sound.
    const auto tone = test::makeTone(_dir.path(), "tone.m4a", 1.0);
    ASSERT_TRUE(tone.has_value());
    EXPECT_NE(acquired(*pool, *tone, true), nullptr);
    EXPECT_NE(acquired(*pool, good, true), nullptr);
}

TEST_F(VideoPoolTest, PagingQuicklyAcrossManyVideosKeepsTwoPlayersAndNoExtraThreads) {
    const QString first = clip("v0.mp4", 1.0);
    QStringList paths{first};
    for (int i = 1; i < 30; ++i) paths << copyOf(first, QStringLiteral("v%1.mp4").arg(i));
    auto pool = makePool();
    (void)acquired(*pool, paths[0], true);
    (void)acquired(*pool, paths[1], false);
    // Both players hold a file now, with their per-file threads.
    const int baseline = threadCount();
    // As the screen does on each settle: the video on screen, then its next
    // neighbour; the next settle comes before either is through.
    QFuture<AcquireResult> last;
    for (int i = 1; i < 30; ++i) {
        last = pool->acquire(paths[i], true);
        if (i + 1 < 30) (void)pool->acquire(paths[i + 1], false);
        QCoreApplication::processEvents();
    }
    const auto r = await(last, 20000);
    ASSERT_TRUE(r.has_value()) << "hung";
    ASSERT_TRUE(r->ok()) << r->error.toStdString();
    EXPECT_EQ(pool->playerSlots().size(), 2u);
    EXPECT_EQ(pool->current(), paths[29]);
    EXPECT_TRUE(waitUntil([&] { return r->slot->player->playing(); }));
    // A leak per page would leave dozens behind; a thread or two may be a
    // pool worker (Qt's or the engine's) that has not yet expired.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= baseline + 2; }, 5000))
        << threadCount() << " threads, " << baseline << " once both players held a file";
}

TEST_F(VideoPoolTest, AFatalOutputMessageIsPassedOnTrimmedAndThePlayersStay) {
    const QString a = clip("a.mp4");
    auto pool = makePool();
    VideoSlot* slot = acquired(*pool, a, true);
    ASSERT_NE(slot, nullptr);
    QStringList fatal;
    QObject::connect(pool.get(), &VideoPool::fatalVideoOutput, pool.get(), [&](const QString& text) { fatal << text; });
    emit slot->player->logMessage("vd", "error", "Failed initializing any suitable GPU context\n");
    emit slot->player->logMessage("vo/gpu", "error", "  Failed initializing any suitable GPU context!\n");
    EXPECT_EQ(fatal, QStringList{"Failed initializing any suitable GPU context!"});
    // Nothing is switched on this system: the same two players play on.
    ASSERT_EQ(pool->playerSlots().size(), 2u);
    EXPECT_EQ(pool->slotFor(a), slot);
    EXPECT_TRUE(waitUntil([&] { return slot->player->playing(); }));
}

TEST_F(VideoPoolTest, PlanListenerIsClearedOnlyByItsOwnPool) {
    auto first = makePool();
    auto second = makePool();
    first.reset();
    EXPECT_TRUE(_coordinator->hasPlanListener());
    second.reset();
    EXPECT_FALSE(_coordinator->hasPlanListener());
}

TEST(VideoPoolFatalOutput, OnlyOutputFailuresFromTheOutputCountAsFatal) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* level;
        const char* text;
        bool fatal;
    } cases[] = {
        {"gpu context from vo", "vo/gpu", "error", "Failed initializing any suitable GPU context!\n", true},
        {"selected vo from cplayer", "cplayer", "fatal", "Error opening/initializing the selected video_out (--vo) device.", true},
        {"vo window", "vo", "error", "Error opening/initializing the VO window", true},
        {"same text from a decoder", "vd", "error", "Failed initializing any suitable GPU context", false},
        {"only a warning", "vo/gpu", "warn", "Failed initializing any suitable GPU context", false},
        {"other vo error", "vo/gpu", "error", "Could not create EGL context", false},
        {"prefix merely contains vo", "ffmpeg/vo", "error", "Error opening/initializing the VO window", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoPool::isFatalVoError(c.prefix, c.level, c.text), c.fatal);
    }
}

}  // namespace
}  // namespace tovalin
