/*
 * Runs a MusicSession against a fake audio backend, a hand-driven scheduler and a store in memory
 * or on disk, and checks what it saves, restores and shows. A change made through the controller
 * goes to the store as JSON, to the onMusicChanged callback and the changed signal, and to the
 * media controls, whose states are logged. Playback moves on when a test advances the scheduler
 * and reports a position itself. Cover lookups run on worker threads and land through the event
 * loop, so those tests have to wait for them. Calling start again swaps the store or cover folder
 * by building a new session.
 */
#include "src/music/music_session.h"

#include "support/fake_audio_backend.h"
#include "queue_fixture.h"
#include "src/music/queue_controller.h"
#include "src/music/session_music_port.h"
#include "src/music/snapshot_json.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using namespace std::chrono_literals;

// Media controls that only remember what they were told.
class RecordingSystemMedia final : public SystemMedia {
public:
    explicit RecordingSystemMedia(std::vector<SystemMediaState>& log) : _log(log) {}
    void update(const SystemMediaState& state) override { _log.push_back(state); }

private:
    // A reference to the fixture's log, which therefore has to outlive the session that owns this
    // object.
    std::vector<SystemMediaState>& _log;
};

class MusicSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first because start puts the cover folder inside this directory.
        ASSERT_TRUE(tmp.isValid());
        start(store.get());
    }

    // The two layers of optional tell three cases apart: left out, covers go to a folder under
    // tmp; set to a path, they go there; set but empty inside, the session runs without a cover
    // folder.
    void start(KeyValueStore* kv, std::optional<std::optional<QString>> coverDirectory = std::nullopt) {
        // The old session goes before anything is replaced, since it still holds raw pointers to
        // its store and scheduler. Tests also use this to let go of a store that is about to be
        // destroyed.
        session.reset();
        auto fake = std::make_unique<test::FakeAudioBackend>();
        // Kept before ownership moves into the options, so a test can play the part of the audio
        // engine. It points into the current session and is replaced at the next start.
        backend = fake.get();
        MusicSession::Options o;
        o.backend = std::move(fake);
        o.scheduler = &scheduler;
        o.store = kv;
        o.coverDirectory = coverDirectory ? *coverDirectory : std::optional<QString>(tmp.filePath("covers"));
        o.systemMedia = [this](SystemMediaHandlers h, Scheduler&) {
            handlers = std::move(h);
            return std::make_unique<RecordingSystemMedia>(pushed);
        };
        // A fixed seed makes the shuffle order the same on each run.
        o.shuffleSeed = 7;
        session = MusicSession::start(std::move(o));
    }

    QueueController& c() { return session->controller(); }

    // Lets every cover lookup started so far finish and land.
    static void settleLookups() {
        // The order matters: first the workers finish, then their results, queued for this thread,
        // are delivered. The other way round a result could still be waiting on return.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    // Reads the fixture's own store in memory, whichever store the session was last started with.
    std::optional<QString> stored() { return store->getString(QString::fromLatin1(MusicSession::kStateKey)); }

    // A playable track whose file exists in the temporary folder.
    MusicTrack fileTrack(const QString& album, const QString& name) {
        // The id is the path, as the tests expect of scanned files. Each album gets its own
        // folder, so a cover put there belongs to that album alone.
        const QString path = tmp.filePath(album + "/" + name + ".mp3");
        test::writeFile(path, QByteArray(64, '\xFB'));
        MusicTrack t;
        t.id = t.path = path;
        t.title = name;
        t.album = album;
        t.folder = tmp.filePath(album);
        t.relativePath = album + "/" + name + ".mp3";
        return t;
    }

    // Members are destroyed in reverse order, so the session goes first, while the scheduler,
    // store and log it refers to still exist, and the temporary folder goes last.
    QTemporaryDir tmp;
    FakeScheduler scheduler;
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    std::vector<SystemMediaState> pushed;
    SystemMediaHandlers handlers;
    test::FakeAudioBackend* backend = nullptr;
    std::unique_ptr<MusicSession> session;
};

TEST_F(MusicSessionTest, EveryExplicitChangeIsSavedAsTheLatestSnapshot) {
    const MusicTracks tracks = test::makeTracks({"a", "b", "c"});
    c().playAll(tracks);
    ASSERT_TRUE(stored());
    EXPECT_EQ(snapshotFromJson(*stored()), c().snapshot());
    // Moves the first entry to the end: a, b, c becomes b, c, a.
    c().moveItem(0, 2);
    EXPECT_EQ(snapshotFromJson(*stored())->queue,
              (QStringList{tracks[1].id, tracks[2].id, tracks[0].id}));
    c().toggleShuffle();
    EXPECT_TRUE(snapshotFromJson(*stored())->shuffle);
    c().clear();
    EXPECT_EQ(*stored(), snapshotToJson(QueueSnapshot{c().snapshot()}));
    EXPECT_TRUE(snapshotFromJson(*stored())->queue.isEmpty());
}

TEST_F(MusicSessionTest, WithoutAStoreNothingIsSavedOrRead) {
    // The session started in SetUp had the memory store, the new one has none. The empty store
    // afterwards shows that merely starting a session saves nothing either.
    start(nullptr);
    c().playAll(test::makeTracks({"a"}));
    EXPECT_FALSE(stored());
    EXPECT_FALSE(session->savedSnapshot());
}

TEST_F(MusicSessionTest, TheCoordinatorHearsOfAChangeBeforeTheScreen) {
    QStringList order;
    session->onMusicChanged = [&] { order << "coordinator"; };
    QObject::connect(session.get(), &MusicSession::changed, [&] { order << "screen"; });
    c().addToQueue(test::makeTracks({"a"}));
    // One change may be announced more than once, so just the first two entries are compared; the
    // check also makes sure that there are two.
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.mid(0, 2), (QStringList{"coordinator", "screen"}));
}

TEST_F(MusicSessionTest, MediaControlsGetOnePositionPerWholeSecond) {
    c().playAll(test::makeTracks({"a", "b"}));
    // Drops what playAll pushed, so the list below holds the ticks alone.
    pushed.clear();
    // Positions every 200 ms across 0.0 .. 3.0 s.
    for (int ms = 0; ms <= 3000; ms += 200) {
        scheduler.advance(200);
        // setPosition sets what the backend answers when asked, onPosition reports it to the
        // session; the two are kept in step.
        backend->setPosition(std::chrono::milliseconds(ms));
        backend->onPosition(std::chrono::milliseconds(ms));
    }
    std::vector<qint64> seconds;
    for (const SystemMediaState& s : pushed) seconds.push_back(std::chrono::duration_cast<std::chrono::seconds>(s.position).count());
    // Sixteen positions go in and four states come out, one for each new whole second: 0.2 to 0.8
    // add nothing to second 0, and 1.0 brings the next.
    EXPECT_EQ(seconds, (std::vector<qint64>{0, 1, 2, 3}));
    ASSERT_FALSE(pushed.empty());
    EXPECT_TRUE(pushed.back().hasTrack);
    EXPECT_EQ(pushed.back().nowPlaying.title, QStringLiteral("a"));
    EXPECT_EQ(pushed.back().duration, std::optional<Duration>(180s));
}

TEST_F(MusicSessionTest, MediaControlButtonsDriveTheController) {
    c().playAll(test::makeTracks({"a", "b"}));
    ASSERT_TRUE(handlers.onCommand);
    handlers.onCommand(MediaCommand::next, std::nullopt, true);
    EXPECT_EQ(c().currentTrack()->title, QStringLiteral("b"));
    // The seek is checked at both ends: it has to reach the backend, and the position offered to
    // the controls has to follow.
    handlers.seekTo(42s);
    EXPECT_EQ(backend->position(), Duration(42s));
    EXPECT_EQ(handlers.position(), Duration(42s));
    handlers.setVolume(0.5);
    EXPECT_DOUBLE_EQ(handlers.volume(), 0.5);
    EXPECT_DOUBLE_EQ(backend->volume(), 0.5);
    c().clear();
    ASSERT_FALSE(pushed.empty());
    EXPECT_FALSE(pushed.back().hasTrack) << "an emptied queue leaves the controls without a track";
}

TEST_F(MusicSessionTest, RestoreSavedBringsBackTheStoredQueue) {
    const MusicTracks tracks = test::makeTracks({"a", "b", "c"});
    QueueSnapshot s;
    // The second id is not among the tracks given to restoreSaved. Dropping it leaves two entries,
    // so the saved index of 2 no longer fits and c has to be found at 1.
    s.queue = {tracks[0].id, QStringLiteral("/gone.mp3"), tracks[2].id};
    s.trackId = tracks[2].id;
    s.index = 2;
    s.position = 83.4;
    s.repeat = RepeatMode::all;
    s.volume = 0.4;
    store->setString(QString::fromLatin1(MusicSession::kStateKey), snapshotToJson(s));
    session->restoreSaved(tracks);
    EXPECT_EQ(c().queueLength(), 2) << "the missing track is dropped";
    EXPECT_EQ(c().currentTrack()->title, QStringLiteral("c"));
    // 83.4 seconds is one minute and 23.4 seconds, shown as 1:23, while the controls below get the
    // full 83400 ms.
    EXPECT_EQ(c().status(), QStringLiteral("Ready to resume c at 1:23"));
    EXPECT_EQ(handlers.position(), Duration(83400ms)) << "the media controls show where play will resume";
    EXPECT_EQ(c().repeat(), RepeatMode::all);
    EXPECT_DOUBLE_EQ(c().volume(), 0.4);
}

TEST_F(MusicSessionTest, UnreadableSavedStatesAreIgnoredAndOverwrittenByTheNextSave) {
    const MusicTracks tracks = test::makeTracks({"a"});
    // Three ways to be unreadable: a member of the wrong type, text that is not JSON, and JSON
    // that is not an object. The first holds a good queue, which must not be restored in part.
    for (const char* bad : {"{\"queue\":[\"/m/a.mp3\"],\"index\":\"0\"}", "not json", "[]"}) {
        SCOPED_TRACE(bad);
        store->setString(QString::fromLatin1(MusicSession::kStateKey), QString::fromUtf8(bad));
        EXPECT_FALSE(session->savedSnapshot());
        session->restoreSaved(tracks);
        EXPECT_EQ(c().queueLength(), 0);
    }
    c().addToQueue(tracks);
    EXPECT_TRUE(snapshotFromJson(*stored()));
}

// A kill -9 gives no chance to save anything: what the next run finds is
// what the 5-second saves during playback left on disk.
TEST_F(MusicSessionTest, AfterAKillThePlayerResumesWithinFiveSecondsOfWhereItWas) {
    const QString folder = tmp.filePath("appdata");
    const MusicTracks tracks = test::makeTracks({"a", "b", "c"});
    // Declared outside the block because the resume point is measured against it after the first
    // session has gone.
    Duration last{0};
    {
        std::unique_ptr<KeyValueStore> disk = openSettingsStore(folder);
        start(disk.get());
        c().playTrack(tracks[1]);
        // b is already in the queue. The length of 3 found after the restart shows that it was not
        // added a second time.
        c().addToQueue(tracks);
        backend->onPlaying();
        ASSERT_TRUE(c().playing());
        // Steps of 250 ms end at 23250, the last one not above 23300, so the resume point has to
        // lie between 18.25 and 23.25 seconds.
        for (int ms = 0; ms <= 23'300; ms += 250) {
            scheduler.advance(250);
            last = std::chrono::milliseconds(ms);
            backend->setPosition(last);
            backend->onPosition(last);
        }
        // What a kill leaves: the settings file as it stands now.
        ASSERT_TRUE(QDir().mkpath(tmp.filePath("killed")));
        // Copied while the session is still running, so nothing it may save on closing can get
        // into the file the next run reads.
        ASSERT_TRUE(QFile::copy(QDir(folder).filePath(settingsFileName()),
                                QDir(tmp.filePath("killed")).filePath(settingsFileName())));
        // Destroys the session that points at disk before disk itself goes at the end of the
        // block.
        start(nullptr);
    }
    std::unique_ptr<KeyValueStore> reopened = openSettingsStore(tmp.filePath("killed"));
    start(reopened.get());
    session->restoreSaved(tracks);
    ASSERT_EQ(c().queueLength(), 3);
    EXPECT_EQ(c().currentTrack()->title, QStringLiteral("b"));
    const Duration resume = c().resumeAt();
    EXPECT_LE(resume, last);
    EXPECT_GE(resume, last - Duration(5s));
    // The seconds are left open, as they depend on when the last periodic save fell.
    EXPECT_TRUE(c().status().startsWith(QStringLiteral("Ready to resume b at 0:")));

    // Throws away the calls recorded so far, so that the list below holds just what pressing play
    // caused: loading b and seeking to the saved point.
    backend->take();
    c().togglePlayPause();
    const QStringList calls = backend->take();
    EXPECT_TRUE(calls.contains(QStringLiteral("load:") + tracks[1].id));
    EXPECT_TRUE(calls.contains(QStringLiteral("seek:%1").arg(std::chrono::duration_cast<std::chrono::milliseconds>(resume).count())))
        << calls.join(' ').toStdString();
}

// A full or read-only disk used to lose the queue without a word.
TEST_F(MusicSessionTest, ASaveThatCannotReachTheDiskIsSaidOnceAndMadeUpForLater) {
    const QString folder = tmp.filePath("appdata");
    std::unique_ptr<KeyValueStore> disk = openSettingsStore(folder);
    start(disk.get());
    QSignalSpy failed(session.get(), &MusicSession::saveFailed);
    const MusicTracks tracks = test::makeTracks({"a", "b", "c"});

    test::makeFolderUnwritable(folder);
    c().playAll(tracks);
    c().moveItem(0, 2);
    EXPECT_TRUE(session->saveFailing());
    // Both playAll and moveItem tried to save and failed, yet the signal came once.
    EXPECT_EQ(failed.count(), 1) << "said once while saving keeps failing";
    EXPECT_EQ(snapshotFromJson(*disk->getString(QString::fromLatin1(MusicSession::kStateKey))), c().snapshot())
        << "the state stays in memory";

    test::makeFolderWritableAgain(folder);
    // Any later change saves the whole state, so this one toggle also brings the queue and its new
    // order to the disk.
    c().toggleShuffle();
    EXPECT_FALSE(session->saveFailing());
    // A second store on the same folder reads what is in the file. Asking disk would prove
    // nothing, as it gave the latest state even while saving failed.
    std::unique_ptr<KeyValueStore> reread = openSettingsStore(folder);
    ASSERT_TRUE(reread->getString(QString::fromLatin1(MusicSession::kStateKey)));
    EXPECT_EQ(snapshotFromJson(*reread->getString(QString::fromLatin1(MusicSession::kStateKey))), c().snapshot());

    test::makeFolderUnwritable(folder);
    c().next();
    EXPECT_EQ(failed.count(), 2) << "a new failure after a success is said again";
    // The session is a fixture member and outlives the local disk, so it has to let go of it here.
    start(nullptr);
}

TEST_F(MusicSessionTest, TheSessionPortPausesAndResumesTheMusic) {
    SessionMusicPort port(*session);
    c().playAll(test::makeTracks({"a"}));
    // The backend has to report that sound has started before the music counts as playing.
    backend->onPlaying();
    EXPECT_TRUE(port.playing());
    port.pause();
    EXPECT_FALSE(port.playing());
    port.resume();
    EXPECT_TRUE(port.playing());
}

// Adds nothing to the fixture; it gives the cover tests a suite name of their own.
class MusicSessionArtTest : public MusicSessionTest {};

TEST_F(MusicSessionArtTest, ASidecarCoverReachesTheScreenAndTheControlsOnce) {
    const MusicTrack a = fileTrack("Album", "a");
    test::writeFile(tmp.filePath("Album/cover.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4));
    QSignalSpy changed(session.get(), &MusicSession::changed);
    c().playTrack(a);
    // Asking is what starts the lookup, and the answer stays empty until the result has landed,
    // hence the repeated asking below.
    EXPECT_FALSE(session->artFor(a)) << "nothing is known yet; the lookup runs on a worker";
    const QString uri = QUrl::fromLocalFile(tmp.filePath("Album/cover.jpg")).toString();
    ASSERT_TRUE(test::waitUntil([&] { return session->artFor(a) == uri; }));
    EXPECT_TRUE(uri.startsWith(QStringLiteral("file:")));
    ASSERT_FALSE(pushed.empty());
    EXPECT_EQ(pushed.back().nowPlaying.artUri, uri);
    // One change for the track starting and at least one more for the art arriving.
    EXPECT_GE(changed.count(), 2) << "the listeners hear of the art";
}

TEST_F(MusicSessionArtTest, AMissIsNotLookedUpAgainInTheSameRun) {
    const MusicTrack a = fileTrack("Bare", "a");
    EXPECT_FALSE(session->artFor(a));
    settleLookups();
    // The marker is a file in the cover folder that records that nothing was found.
    EXPECT_EQ(QDir(tmp.filePath("covers")).entryList(QDir::Files).size(), 1) << "the miss left its marker";
    // A second lookup would now find the sidecar.
    test::writeFile(tmp.filePath("Bare/cover.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4));
    EXPECT_FALSE(session->artFor(a));
    // Needed although no lookup is expected: one started by mistake would still be running, and
    // the last check would pass before its result came in.
    settleLookups();
    EXPECT_FALSE(session->artFor(a));
}

TEST_F(MusicSessionArtTest, ArtOfATrackNoLongerCurrentIsKeptForLater) {
    const MusicTrack a = fileTrack("A", "a");
    const MusicTrack b = fileTrack("B", "b");
    test::writeFile(tmp.filePath("B/folder.png"), QByteArray("\x89PNG", 4));
    c().playTrack(a);
    // Just the states pushed from here on matter, those made while b's cover is looked up and a is
    // still playing.
    const std::size_t pushes = pushed.size();
    EXPECT_FALSE(session->artFor(b));
    ASSERT_TRUE(test::waitUntil([&] { return session->artFor(b).has_value(); }));
    // Delivers what is still queued, so a push that comes late is seen by the loop below.
    QCoreApplication::processEvents();
    for (std::size_t i = pushes; i < pushed.size(); ++i) EXPECT_TRUE(pushed[i].nowPlaying.artUri.isEmpty());
    c().playTrack(b);
    ASSERT_FALSE(pushed.empty());
    // No waiting here: the cover found earlier has to be in the state pushed when b starts.
    EXPECT_EQ(pushed.back().nowPlaying.artUri, QUrl::fromLocalFile(tmp.filePath("B/folder.png")).toString());
}

TEST_F(MusicSessionArtTest, DocumentTreeTracksAreNeverLookedUp) {
    MusicTrack t = test::makeTrack("c");
    t.path = QStringLiteral("content://com.android.externalstorage.documents/tree/x");
    // Asked more than once with events delivered in between, so a result that came in later would
    // show up as art.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(session->artFor(t));
        QCoreApplication::processEvents();
    }
    // A lookup that finds nothing leaves a marker in this folder, so the folder not existing shows
    // that none was written.
    EXPECT_FALSE(QDir(tmp.filePath("covers")).exists());
}

TEST_F(MusicSessionArtTest, WithoutACacheFolderMarkersGoStraightIntoTheTemporaryFolder) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // On Unix Qt takes its temporary folder from TMPDIR. Pointing it at an empty folder of the
    // test's own means any file found there comes from the session.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    // Set on the outside and empty within, which asks for no cover folder; leaving the argument
    // out would give the usual one.
    start(store.get(), std::optional<QString>());
    EXPECT_FALSE(session->coverDirectory());
    const MusicTrack a = fileTrack("Bare", "a");
    session->artFor(a);
    const bool written = test::waitUntil([&] { return !QDir(temp.path()).entryList(QDir::Files).isEmpty(); });
    // The variable belongs to the whole process, so it is put back before the next assertion,
    // which may leave the test early.
    qputenv("TMPDIR", oldTmp);
    ASSERT_TRUE(written);
    const QStringList files = QDir(temp.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("cover-")) && files[0].endsWith(QStringLiteral(".none")));
    // The marker has to lie directly in the temporary folder, with no sub-folder made for it.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
}  // namespace tovalin
