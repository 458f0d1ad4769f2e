// Music and video sharing the sound with real media: a tone playing through
// the music session's libmpv backend, a clip with a sound track playing
// through the viewer's pool, both with audio output "null", joined through
// the hub's coordinator and session port as the program joins them. The
// timing rules themselves are pinned in simulated time by the coordinator's
// own tests; here they run on the real clock.
#include "src/music/audio_backend.h"
#include "src/music/mpv_audio_backend.h"
#include "src/music/music_hub.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "src/video_music/video_music_coordinator.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "support/media_maker.h"
#include "src/player/player.h"
#include "support/player_fixture.h"
#include "src/viewer/video_page.h"
#include "src/viewer/video_pool.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

void finish(const QFuture<void>& f) { ASSERT_TRUE(waitUntil([&] { return f.isFinished(); })); }

class MusicHandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        TVL_SKIP_WITHOUT_GL_AND_FFMPEG();
        ASSERT_TRUE(_dir.isValid());
        const auto song = test::makeTone(_dir.path(), QStringLiteral("Song.flac"), 120, 330);
        const auto clip = test::makeVideo(_dir.path(), QStringLiteral("clip.mp4"), 6.0);
        const auto other = test::makeVideo(_dir.path(), QStringLiteral("other.mp4"), 6.0);
        const auto shortClip = test::makeVideo(_dir.path(), QStringLiteral("short.mp4"), 1.5);
        ASSERT_TRUE(song && clip && other && shortClip);
        _song = *song;
        _clip = *clip;
        _other = *other;
        _short = *shortClip;

        _store = makeMemoryStore();
        MusicHub::shutdown();
        MusicHub::setStore(_store.get());
        MusicHub::setSessionFactory([covers = _dir.filePath(QStringLiteral("covers"))](KeyValueStore* store) {
            MusicSession::Options o;
            o.backend = std::make_unique<MpvAudioBackend>(
                defaultScheduler(),
                std::vector<std::pair<QString, QString>>{{QStringLiteral("ao"), QStringLiteral("null")}});
            o.store = store;
            o.coverDirectory = std::optional<QString>(covers);
            o.systemMedia = [](SystemMediaHandlers, Scheduler&) { return std::make_unique<NoSystemMedia>(); };
            return MusicSession::start(std::move(o));
        });
        _hub = test::await(MusicHub::instance(), 10000).value_or(nullptr);
        ASSERT_NE(_hub, nullptr);
        _pool = std::make_unique<VideoPool>(MusicHub::coexist(),
                                            std::vector<std::pair<QString, QString>>{{"ao", "null"}});
        _screen.resize(640, 360);
        _screen.show();
    }

    void TearDown() override {
        _pages.clear();
        _pool.reset();
        MusicHub::shutdown();
        MusicHub::setSessionFactory(nullptr);
    }

    QueueController& controller() const { return _hub->musicSession().controller(); }
    const Player& musicEngine() const {
        return static_cast<const MpvAudioBackend&>(_hub->musicSession().backend()).activePlayer();
    }
    Duration musicPosition() const { return _hub->musicSession().backend().position(); }
    // The controller wants sound and the engine really plays.
    bool musicSounds() const { return controller().playing() && musicEngine().playing(); }
    bool musicSilent() const { return !controller().playing() && !musicEngine().playing(); }

    void startMusic() {
        MusicTrack t;
        t.id = t.path = _song;
        t.title = QStringLiteral("Song");
        t.album = QFileInfo(_song).dir().dirName();
        t.folder = QFileInfo(_song).path();
        t.relativePath = t.album + QStringLiteral("/Song.flac");
        controller().playAll({t});
        ASSERT_TRUE(waitUntil([&] { return musicSounds() && musicPosition() > 300ms; }, 15000))
            << "the music did not start";
    }

    // A page of the viewer showing `path`, as the current page or a neighbour.
    VideoPage* page(const QString& path, bool current) {
        auto page = std::make_unique<VideoPage>(path, *_pool, current, std::function<void()>{}, &_screen);
        page->setGeometry(_screen.rect());
        page->show();
        _pages.push_back(std::move(page));
        return _pages.back().get();
    }
    static const Player* engineOf(const VideoPage* p) { return p->slot() ? p->slot()->player.get() : nullptr; }
    static bool videoPlaysPast(const VideoPage* p, Player::Duration d) {
        const Player* e = engineOf(p);
        return e && e->path() == p->path() && e->playing() && e->position() > d;
    }

    QTemporaryDir _dir;
    QString _song, _clip, _other, _short;
    std::unique_ptr<KeyValueStore> _store;
    MusicHub* _hub = nullptr;
    QWidget _screen;
    std::unique_ptr<VideoPool> _pool;
    std::vector<std::unique_ptr<VideoPage>> _pages;
};

TEST_F(MusicHandoverTest, VideoWithSoundPausesTheMusicWhichComesBackAfterLeavingMutingOrTheEnd) {
    ASSERT_NO_FATAL_FAILURE(startMusic());
    VideoMusicCoordinator& coordinator = MusicHub::coexist();

    // The video takes the sound: it plays loud and once, the music pauses.
    VideoPage* clip = page(_clip, true);
    ASSERT_TRUE(waitUntil([&] { return videoPlaysPast(clip, 300ms); }, 15000)) << "the video did not play";
    EXPECT_TRUE(waitUntil([&] { return musicSilent(); }));
    EXPECT_EQ(coordinator.plan(), (VideoPlan{false, false}));
    EXPECT_FALSE(_pool->muted());
    EXPECT_EQ(engineOf(clip)->volume(), 100.0);
    const Duration heldAt = musicPosition();

    // Silencing the video gives the music back; sound on takes it again.
    finish(_pool->setMuted(true));
    EXPECT_TRUE(waitUntil([&] { return musicSounds(); }));
    EXPECT_EQ(engineOf(clip)->volume(), 0.0);
    finish(_pool->setMuted(false));
    EXPECT_TRUE(waitUntil([&] { return musicSilent(); }));
    EXPECT_EQ(engineOf(clip)->volume(), 100.0);

    // Paging straight on to the next video keeps the music paused: the
    // 400 ms grace after leaving the first is cut short by the second.
    VideoPage* other = page(_other, false);
    ASSERT_TRUE(waitUntil([&] { return other->shows() == VideoPage::Shows::surface; }, 15000));
    bool sounded = false;
    const auto watch = QObject::connect(&controller(), &QueueController::changed, [&] {
        if (controller().playing()) sounded = true;
    });
    clip->setCurrent(false, {});
    other->setCurrent(true, {});
    ASSERT_TRUE(waitUntil([&] { return videoPlaysPast(other, 300ms); }, 15000));
    EXPECT_FALSE(waitUntil([&] { return sounded || musicEngine().playing(); }, 1000))
        << "the music sounded between two videos";
    QObject::disconnect(watch);
    EXPECT_EQ(coordinator.currentVideo(), _other);
    EXPECT_TRUE(coordinator.pausedMusic());

    // Leaving the video (a photo comes on screen): the music comes back
    // after the grace, from where it stopped.
    QElapsedTimer sinceLeft;
    (void)_pool->pauseAll();
    sinceLeft.start();
    ASSERT_TRUE(waitUntil([&] { return musicSounds(); }, 5000)) << "the music did not come back";
    EXPECT_GE(sinceLeft.elapsed(), 380);
    EXPECT_LT(musicPosition() - heldAt, 2s) << "the music went on while the video had the sound";

    // A video that plays to its end gives the music back at once.
    VideoPage* shortClip = page(_short, true);
    ASSERT_TRUE(waitUntil([&] { return coordinator.currentVideo() == _short; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return musicSilent(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return engineOf(shortClip) && engineOf(shortClip)->completed(); }, 15000))
        << "the video did not play once to its end";
    EXPECT_TRUE(_pool->ended());
    // At once: the end hands the sound back without the grace of a leave.
    EXPECT_TRUE(controller().playing());
    EXPECT_FALSE(coordinator.pausedMusic());
    EXPECT_TRUE(waitUntil([&] { return musicSounds(); })) << "the music did not come back at the end";
}

TEST_F(MusicHandoverTest, UserResumingTheMusicOverAVideoMakesTheVideoLoopAndLeavesTheMusicAlone) {
    ASSERT_NO_FATAL_FAILURE(startMusic());
    VideoMusicCoordinator& coordinator = MusicHub::coexist();
    VideoPage* clip = page(_short, true);
    ASSERT_TRUE(waitUntil([&] { return coordinator.currentVideo() == _short && musicSilent(); }, 15000));

    controller().togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return musicSounds(); }));
    EXPECT_EQ(coordinator.plan(), (VideoPlan{false, true}));
    // Past the clip's 1.5 s it is still going round.
    const Duration from = musicPosition();
    ASSERT_TRUE(waitUntil([&] { return musicPosition() > from + 2500ms; }, 10000));
    EXPECT_TRUE(engineOf(clip)->playing());
    EXPECT_FALSE(engineOf(clip)->completed());

    (void)_pool->pauseAll();
    EXPECT_FALSE(waitUntil([&] { return !musicSounds(); }, 1000)) << "leaving the video touched the music";
}

TEST_F(MusicHandoverTest, KeepMusicOverVideosPlaysTheVideoMutedInALoopUnderTheMusic) {
    MusicHub::setKeepMusicOverVideos(true);
    ASSERT_NO_FATAL_FAILURE(startMusic());
    VideoMusicCoordinator& coordinator = MusicHub::coexist();

    VideoPage* clip = page(_short, true);
    ASSERT_TRUE(waitUntil([&] { return videoPlaysPast(clip, 300ms); }, 15000)) << "the video did not play";
    EXPECT_EQ(coordinator.plan(), (VideoPlan{true, true}));
    EXPECT_TRUE(_pool->muted());
    EXPECT_EQ(engineOf(clip)->volume(), 0.0);

    // The music keeps going the whole time, past the end of the clip.
    const Duration from = musicPosition();
    ASSERT_TRUE(waitUntil([&] { return musicPosition() > from + 2500ms; }, 10000))
        << "the music stopped under the video";
    EXPECT_TRUE(musicSounds());
    EXPECT_TRUE(engineOf(clip)->playing());
    EXPECT_FALSE(engineOf(clip)->completed());

    // Giving the video sound leaves the music playing too.
    finish(_pool->setMuted(false));
    EXPECT_EQ(engineOf(clip)->volume(), 100.0);
    EXPECT_FALSE(waitUntil([&] { return !musicSounds(); }, 800));
    EXPECT_FALSE(coordinator.pausedMusic());
}

TEST_F(MusicHandoverTest, MusicTheUserPausedIsLeftAloneWhateverTheSetting) {
    ASSERT_NO_FATAL_FAILURE(startMusic());
    controller().pause();
    ASSERT_TRUE(waitUntil([&] { return musicSilent(); }));
    VideoMusicCoordinator& coordinator = MusicHub::coexist();
    bool sounded = false;
    const auto watch = QObject::connect(&controller(), &QueueController::changed, [&] {
        if (controller().playing()) sounded = true;
    });
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping music over videos" : "videos take the sound");
        MusicHub::setKeepMusicOverVideos(keep);
        VideoPage* clip = page(keep ? _clip : _other, true);
        ASSERT_TRUE(waitUntil([&] { return videoPlaysPast(clip, 300ms); }, 15000)) << "the video did not play";
        EXPECT_EQ(coordinator.plan(), (VideoPlan{false, true}));
        EXPECT_EQ(engineOf(clip)->volume(), 100.0);
        EXPECT_FALSE(coordinator.pausedMusic());
        finish(_pool->pauseAll());
    }
    EXPECT_FALSE(waitUntil([&] { return sounded || musicEngine().playing(); }, 800)) << "the music was started";
    QObject::disconnect(watch);
}

}  // namespace
}  // namespace tovalin
