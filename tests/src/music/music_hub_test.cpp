/*
 * Runs MusicHub against a memory store, a fake audio backend and a fake scheduler, while the
 * folder scans read real files in a temporary folder. The hub is reached through static functions,
 * so the fixture installs the store and the session factory before a test first asks for the
 * instance, and shuts the hub down after it. Most cases write folders and a saved queue into the
 * store, call `ensureLoaded()`, and compare the queue before and after the scan lands. The last
 * one follows a setting from the store to the video coordinator.
 */
#include "src/music/music_hub.h"

#include "support/fake_audio_backend.h"
#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "src/music/snapshot_json.h"
#include "src/video_music/video_music_coordinator.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

class MusicHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        MusicHub::setStore(store.get());
        MusicHub::setSessionFactory([this](KeyValueStore* kv) {
            ++sessionsMade;
            auto fake = std::make_unique<test::FakeAudioBackend>();
            // The session takes ownership through the options below. This raw pointer lets a test
            // fire the backend's callbacks and is good only while that session lives.
            backend = fake.get();
            MusicSession::Options o;
            o.backend = std::move(fake);
            o.scheduler = &scheduler;
            o.store = kv;
            o.coverDirectory = std::optional<QString>(tmp.filePath("covers"));
            o.systemMedia = [](SystemMediaHandlers, Scheduler&) { return std::make_unique<NoSystemMedia>(); };
            return MusicSession::start(std::move(o));
        });
    }
    // Runs while the store, scheduler and folder still exist, since gtest destroys the fixture's
    // members after it. The factory captures `this`, so it must not stay installed past the
    // fixture.
    void TearDown() override {
        MusicHub::shutdown();
        MusicHub::setSessionFactory(nullptr);
    }

    // With the factory above the instance is expected at once, without turning the event loop.
    // `result()` would block on an unfinished future.
    MusicHub& hub() {
        QFuture<MusicHub*> f = MusicHub::instance();
        EXPECT_TRUE(f.isFinished());
        return *f.result();
    }
    QueueController& controller() { return hub().musicSession().controller(); }

    // A music folder "Music" holding the given files (one byte of audio each).
    QString musicFolder(const QStringList& names, const QString& folder = QStringLiteral("Music")) {
        for (const QString& n : names) test::writeFile(tmp.filePath(folder + "/" + n), "x");
        return tmp.filePath(folder);
    }
    // Writes the key directly, which starts no scan; the library finds the folders when it loads.
    void listFolders(const QStringList& folders) {
        store->setStringList(QString::fromLatin1(MusicLibrary::kFoldersKey), folders);
    }
    void saveQueue(const QStringList& ids, int index) {
        QueueSnapshot s;
        s.queue = ids;
        s.index = index;
        // `value()` gives an empty id when `index` is outside the list, so such a snapshot can be
        // saved too.
        s.trackId = ids.value(index);
        store->setString(QString::fromLatin1(MusicSession::kStateKey), snapshotToJson(s));
    }
    QStringList queueIds() {
        QStringList ids;
        for (const MusicTrack& t : controller().queue()) ids << t.id;
        return ids;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    static void await(QFuture<void> f) { ASSERT_TRUE(test::waitUntil([&] { return f.isFinished(); })); }

    QTemporaryDir tmp;
    FakeScheduler scheduler;
    // Outlives a hub that is shut down, so a test can hand it to the hub again as a next run
    // would.
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    test::FakeAudioBackend* backend = nullptr;
    int sessionsMade = 0;
};

TEST_F(MusicHubTest, TwoQuickOpensShareOneHub) {
    QFuture<MusicHub*> first = MusicHub::instance();
    QFuture<MusicHub*> second = MusicHub::instance();
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(first.result(), second.result());
    EXPECT_EQ(&first.result()->library(), &second.result()->library());
    EXPECT_EQ(sessionsMade, 1);
}

TEST_F(MusicHubTest, TheSavedQueueIsRestoredOnceAfterTheFirstScanWithoutMissingTracks) {
    const QString music = musicFolder({"a.mp3", "b.mp3"});
    listFolders({music});
    // Index 2 is b.mp3. Dropping gone.mp3 moves it to index 1, and the status below shows that the
    // current track is still b.
    saveQueue({music + "/a.mp3", music + "/gone.mp3", music + "/b.mp3"}, 2);
    QFuture<void> loading = hub().ensureLoaded();
    EXPECT_FALSE(hub().restored()) << "the restore waits for the scan";
    await(loading);
    EXPECT_TRUE(hub().restored());
    EXPECT_EQ(queueIds(), (QStringList{music + "/a.mp3", music + "/b.mp3"}));
    EXPECT_EQ(controller().status(), QStringLiteral("Ready: b"));

    // Emptied first, so that a second restore would show up as tracks in the queue.
    controller().clear();
    await(hub().ensureLoaded());
    EXPECT_TRUE(queueIds().isEmpty()) << "a second load restores nothing";
}

TEST_F(MusicHubTest, TracksQueuedDuringTheFirstScanAreNotReplaced) {
    const QString music = musicFolder({"a.mp3", "b.mp3"});
    listFolders({music});
    saveQueue({music + "/a.mp3"}, 0);
    QFuture<void> loading = hub().ensureLoaded();
    MusicTrack mine;
    // Lies outside the listed folder, so the scan does not find it and yet it must stay queued.
    mine.id = mine.path = QStringLiteral("/elsewhere/mine.mp3");
    mine.title = QStringLiteral("mine");
    controller().addToQueue({mine});
    await(loading);
    EXPECT_TRUE(hub().restored());
    EXPECT_EQ(queueIds(), (QStringList{mine.id}));
}

TEST_F(MusicHubTest, ASecondLoadDuringTheScanJoinsIt) {
    listFolders({musicFolder({"a.mp3"})});
    QFuture<void> first = hub().ensureLoaded();
    QFuture<void> second = hub().ensureLoaded();
    await(first);
    await(second);
    EXPECT_EQ(hub().library().scanGeneration(), 1);
}

TEST_F(MusicHubTest, AFolderAddedDuringTheFirstScanDoesNotLoseTheSavedQueue) {
    const QString a = musicFolder({"a.mp3"}, QStringLiteral("A"));
    const QString b = musicFolder({"b.mp3"}, QStringLiteral("B"));
    listFolders({a});
    // b.mp3 is in no listed folder yet. A restore after the scan of A alone would drop it as
    // missing.
    saveQueue({a + "/a.mp3", b + "/b.mp3"}, 0);
    QFuture<void> loading = hub().ensureLoaded();
    QFuture<void> adding = hub().library().addFolder(b);
    await(loading);
    await(adding);
    EXPECT_EQ(queueIds(), (QStringList{a + "/a.mp3", b + "/b.mp3"}))
        << "the restore waits for the scan that lands, not the one it replaced";
}

TEST_F(MusicHubTest, KeepMusicOverVideosIsStoredAndReadAnewByTheCoordinator) {
    EXPECT_FALSE(MusicHub::keepMusicOverVideos());
    VideoMusicCoordinator& coexist = MusicHub::coexist();
    EXPECT_EQ(coexist.port(), nullptr) << "no music before the hub";
    EXPECT_EQ(coexist.videoShown(QStringLiteral("v1")), (VideoPlan{false, true}));

    MusicHub& h = hub();
    EXPECT_NE(coexist.port(), nullptr);
    MusicTrack t;
    t.id = t.path = QStringLiteral("/m/a.mp3");
    t.title = QStringLiteral("a");
    h.musicSession().controller().playAll({t});
    // Reports the start by hand in the engine's place; the controller then counts as playing.
    backend->onPlaying();
    ASSERT_TRUE(controller().playing());

    // The hub is not made again between these changes: the next `videoShown` must already follow
    // the new value.
    MusicHub::setKeepMusicOverVideos(true);
    EXPECT_EQ(store->getBool(QString::fromLatin1(MusicHub::kKeepMusicOverVideosKey)), std::optional<bool>(true));
    EXPECT_EQ(coexist.videoShown(QStringLiteral("v2")), (VideoPlan{true, true}));
    EXPECT_TRUE(controller().playing()) << "the music plays on under a silent video";

    MusicHub::setKeepMusicOverVideos(false);
    EXPECT_EQ(coexist.videoShown(QStringLiteral("v3")), (VideoPlan{false, false}));
    EXPECT_FALSE(controller().playing()) << "a video with sound pauses the music";
    // Names the same video that paused the music, which lets it resume.
    coexist.videoEnded(QStringLiteral("v3"));
    EXPECT_TRUE(controller().playing());

    // The next run reads the stored value.
    MusicHub::setKeepMusicOverVideos(true);
    // Also drops the store, so the setting reads false until a store is set again. `coexist` stays
    // usable, and TearDown's second shutdown finds no hub.
    MusicHub::shutdown();
    EXPECT_EQ(coexist.port(), nullptr) << "a hub that is gone leaves no port behind";
    EXPECT_FALSE(MusicHub::keepMusicOverVideos()) << "no store";
    MusicHub::setStore(store.get());
    EXPECT_TRUE(MusicHub::keepMusicOverVideos());
}

}  // namespace
}  // namespace tovalin
