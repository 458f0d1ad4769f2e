#include "queue_fixture.h"

#include <QRegularExpression>

namespace tovalin::test {
namespace {

QStringList titles(const MusicTracks& tracks) {
    QStringList out;
    for (const MusicTrack& t : tracks) out << t.title;
    return out;
}

TEST_F(QueueFixture, PlayTrackStartsQueuedTracksWhereTheyAreAndAppendsOthers) {
    c->playTrack(makeTrack("x", QStringLiteral("empty file")));
    EXPECT_EQ(lastMessage(), "x: empty file");
    EXPECT_TRUE(c->queue().isEmpty());

    queueOf({"a", "b", "c"}, 0);
    c->playTrack(makeTrack("c"));
    EXPECT_EQ(c->index(), 2);
    c->playTrack(makeTrack("d"));
    EXPECT_EQ(titles(c->queue()), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(c->index(), 3);
    EXPECT_EQ(backend.take().filter("load:"), (QStringList{"load:/m/c.mp3", "load:/m/d.mp3"}));
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back().queue.size(), 4);
}

TEST_F(QueueFixture, PlayAllReplacesTheQueueWithThePlayableTracks) {
    c->playAll(makeTracks({"a!", "b!"}));
    EXPECT_EQ(lastMessage(), "No tracks to play");
    EXPECT_TRUE(c->queue().isEmpty());

    queueOf({"old"}, 0);
    c->playAll(makeTracks({"a", "b!", "c"}));
    EXPECT_EQ(titles(c->queue()), (QStringList{"a", "c"}));
    EXPECT_EQ(current(), "a");
    EXPECT_TRUE(c->playing());
    EXPECT_EQ(lastMessage(), "Queued 2 track(s)");

    c->toggleShuffle();
    c->playAll(makeTracks({"solo", "gone!"}));
    EXPECT_EQ(c->index(), 0);
    EXPECT_EQ(c->history(), QStringList{"/m/solo.mp3"});
}

TEST_F(QueueFixture, PlayAllWithShuffleStartsAnywhere) {
    QSet<int> starts;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        makeController(seed);
        c->toggleShuffle();
        c->playAll(makeTracks({"a", "b", "c"}));
        starts.insert(c->index());
    }
    EXPECT_EQ(starts, (QSet<int>{0, 1, 2}));
}

TEST_F(QueueFixture, AddToQueueSkipsQueuedAndProblemTracksAndAlwaysSaves) {
    queueOf({"a"}, 0);
    c->addToQueue(makeTracks({"a", "b", "b", "c!"}));
    EXPECT_EQ(titles(c->queue()), (QStringList{"a", "b"}));
    EXPECT_EQ(lastMessage(), "Added 1 to queue");
    EXPECT_EQ(current(), "a");

    saves.clear();
    const int serial = c->messageSerial();
    c->addToQueue(makeTracks({"a", "b"}));
    EXPECT_EQ(lastMessage(), "Already in queue");
    EXPECT_EQ(c->messageSerial(), serial + 1);
    EXPECT_EQ(saves.size(), 1u);
}

TEST_F(QueueFixture, AddFolderAppendsTheFolderInNaturalOrderWithoutPlaying) {
    MusicTracks library;
    for (const char* rel : {"Music/Rock/10.mp3", "Music/Rock/2.mp3", "Music/Jazz/1.mp3", "Other/x.mp3"}) {
        MusicTrack t;
        t.id = QStringLiteral("/lib/") + rel;
        t.path = t.id;
        t.relativePath = rel;
        t.folder = t.id.left(t.id.lastIndexOf('/'));
        t.title = t.id.mid(t.id.lastIndexOf('/') + 1).chopped(4);
        library << t;
    }
    MusicTrack broken = library[0];
    broken.id = broken.path = "/lib/Music/Rock/empty.mp3";
    broken.problem = QStringLiteral("empty file");
    library << broken;

    const FolderQueueResult r = c->addFolder(library, "/LIB/music/");
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.found, 3);
    EXPECT_EQ(titles(c->queue()), (QStringList{"1", "2", "10"}));
    EXPECT_EQ(lastMessage(), "Added 3 tracks to queue");
    EXPECT_FALSE(c->playing());
    EXPECT_TRUE(backend.take().filter("load:").isEmpty());

    saves.clear();
    c->addFolder(library, "/lib/Music");
    EXPECT_EQ(lastMessage(), "Already in the queue");
    EXPECT_TRUE(saves.empty()) << "nothing added, nothing saved";
    c->addFolder(library, "/lib/Other");
    EXPECT_EQ(lastMessage(), "Added 1 track to queue");
    c->addFolder(library, "/lib/Nothing");
    EXPECT_EQ(lastMessage(), "No music found in that folder");
}

struct MoveCase {
    const char* name;
    int from, to;
    QStringList expectOrder;
    int expectIndex;
};

TEST_F(QueueFixture, MoveItemKeepsTheCurrentEntryCurrent) {
    const MoveCase cases[] = {
        {"the current entry moves with its index", 1, 3, {"a", "c", "d", "b"}, 3},
        {"an entry moved from before to after shifts it back", 0, 2, {"b", "c", "a", "d"}, 0},
        {"an entry moved from after to before shifts it on", 3, 0, {"d", "a", "b", "c"}, 2},
        {"an entry moved on the same side leaves it", 2, 3, {"a", "b", "d", "c"}, 1},
        {"the same position is ignored", 2, 2, {"a", "b", "c", "d"}, 1},
        {"a position past the end is ignored", 0, 4, {"a", "b", "c", "d"}, 1},
        {"a negative position is ignored", -1, 2, {"a", "b", "c", "d"}, 1},
    };
    for (const MoveCase& k : cases) {
        SCOPED_TRACE(k.name);
        queueOf({"a", "b", "c", "d"}, 1);
        c->moveItem(k.from, k.to);
        EXPECT_EQ(titles(c->queue()), k.expectOrder);
        EXPECT_EQ(c->index(), k.expectIndex);
        EXPECT_EQ(current(), "b");
        EXPECT_TRUE(backend.take().isEmpty()) << "playback is not touched";
    }
}

TEST_F(QueueFixture, RemovingTheCurrentEntryStartsTheOneThatTakesItsPlace) {
    queueOf({"a", "b", "c"}, 1);
    c->removeAt(0);
    EXPECT_EQ(c->index(), 0);
    EXPECT_EQ(current(), "b");
    c->removeAt(7);
    EXPECT_EQ(c->queue().size(), 2);

    c->pause();
    backend.take();
    c->removeAt(0);  // b, current and paused
    EXPECT_EQ(current(), "c");
    EXPECT_TRUE(c->playing());
    EXPECT_EQ(backend.take().filter(QRegularExpression("^(load|play)")), (QStringList{"load:/m/c.mp3", "play"}));

    c->removeAt(0);  // the last one
    EXPECT_TRUE(c->queue().isEmpty());
    EXPECT_EQ(c->index(), -1);
    EXPECT_FALSE(c->playing());
    EXPECT_FALSE(c->loadedId().has_value());
    EXPECT_EQ(backend.take(), (QStringList{"preload:none", "unload"}));
}

TEST_F(QueueFixture, RemovingTheCurrentLastEntryStartsTheNewLast) {
    queueOf({"a", "b", "c"}, 2);
    c->removeAt(2);
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(backend.take().filter("load:"), QStringList{"load:/m/b.mp3"});
}

TEST_F(QueueFixture, ClearEmptiesThePlayerAndSaysSo) {
    queueOf({"a", "b"}, 0);
    c->toggleShuffle();
    backend.take();
    saves.clear();
    c->clear();
    EXPECT_TRUE(c->queue().isEmpty());
    EXPECT_FALSE(c->playing());
    EXPECT_TRUE(c->history().isEmpty());
    EXPECT_TRUE(c->played().isEmpty());
    EXPECT_EQ(lastMessage(), "Queue cleared");
    EXPECT_EQ(backend.take(), (QStringList{"preload:none", "unload"}));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back(), (QueueSnapshot{{}, "", -1, 0.0, true, RepeatMode::off, 0.9}));
}

TEST_F(QueueFixture, SnapshotCutsThePositionToTenths) {
    EXPECT_EQ(c->snapshot(), QueueSnapshot{});
    queueOf({"a", "b"}, 1);
    c->cycleRepeat();
    c->setVolume(0.5);
    const std::pair<Duration, double> cases[] = {
        {83'456'789us, 83.4}, {99'999us, 0.0}, {100'000us, 0.1}, {59'999'999us, 59.9}};
    for (const auto& [position, expect] : cases) {
        backend.setPosition(position);
        EXPECT_EQ(c->snapshot(), (QueueSnapshot{{"/m/a.mp3", "/m/b.mp3"}, "/m/b.mp3", 1, expect, false,
                                                RepeatMode::all, 0.5}));
    }
}

struct RestoreCase {
    const char* name;
    QueueSnapshot snapshot;
    QStringList expectQueue;
    int expectIndex;
    QString expectStatus;
    Duration expectResumeAt;
};

TEST_F(QueueFixture, RestoreComesBackWhereTheUserLeft) {
    const MusicTracks library = makeTracks({"a", "b", "c"});
    const RestoreCase cases[] = {
        {"the saved track with a position",
         {{"/m/a.mp3", "/m/b.mp3"}, "/m/b.mp3", 1, 83.4, false, RepeatMode::one, 0.4},
         {"a", "b"}, 1, "Ready to resume b at 1:23", 83400ms},
        {"a missing saved track falls back to the saved index without a position",
         {{"/m/a.mp3", "/m/gone.mp3", "/m/c.mp3"}, "/m/gone.mp3", 1, 83.4, false, RepeatMode::off, 0.9},
         {"a", "c"}, 1, "Ready: c", 0ms},
        {"the saved index is clamped to the new queue",
         {{"/m/a.mp3", "/m/x.mp3", "/m/y.mp3"}, "", 2, 0.0, false, RepeatMode::off, 0.9},
         {"a"}, 0, "Ready: a", 0ms},
        {"the saved track found at another position",
         {{"/m/gone.mp3", "/m/c.mp3", "/m/a.mp3"}, "/m/a.mp3", 2, 0.05, false, RepeatMode::off, 0.9},
         {"c", "a"}, 1, "Ready to resume a at 0:00", 50ms},
        {"nothing left", {{"/m/gone.mp3"}, "/m/gone.mp3", 0, 10.0, true, RepeatMode::all, 2.0}, {}, -1, "", 0ms},
    };
    for (const RestoreCase& k : cases) {
        SCOPED_TRACE(k.name);
        queueOf({"z"}, 0);
        c->restore(k.snapshot, library);
        EXPECT_EQ(titles(c->queue()), k.expectQueue);
        EXPECT_EQ(c->index(), k.expectIndex);
        EXPECT_EQ(c->status(), k.expectStatus);
        EXPECT_EQ(c->resumeAt(), k.expectResumeAt);
        EXPECT_EQ(c->shuffle(), k.snapshot.shuffle);
        EXPECT_EQ(c->repeat(), k.snapshot.repeat);
        EXPECT_EQ(c->volume(), std::clamp(k.snapshot.volume, 0.0, 1.0));
        EXPECT_FALSE(c->playing());
        EXPECT_FALSE(c->loadedId().has_value());
        EXPECT_EQ(backend.take().filter(QRegularExpression("^(load|play|preload|seek)")), QStringList{})
            << "nothing is loaded or played";
    }
}

TEST_F(QueueFixture, PlayAfterRestoreResumesAtTheSavedPosition) {
    const MusicTracks library = makeTracks({"a", "b"});
    c->restore({{"/m/a.mp3", "/m/b.mp3"}, "/m/b.mp3", 1, 83.4, true, RepeatMode::off, 0.9}, library);
    EXPECT_EQ(c->history(), QStringList{"/m/b.mp3"});
    EXPECT_TRUE(saves.empty()) << "a restore saves nothing";
    backend.take();
    c->togglePlayPause();
    EXPECT_EQ(backend.take(), (QStringList{"load:/m/b.mp3", "seek:83400", "play"}));
    EXPECT_EQ(c->resumeAt(), 0ms);

    // Too close to the end to seek: the track starts from the beginning.
    backend.durationOnLoad = 84s;
    c->restore({{"/m/a.mp3"}, "/m/a.mp3", 0, 83.4, false, RepeatMode::off, 0.9}, library);
    c->resume();
    EXPECT_EQ(backend.take(), (QStringList{"volume:0.9", "load:/m/a.mp3", "play"}));
}

// With no audio output the engine fails every track alike: that is no fault
// of the track. The queue stays on it, paused at its place, keeps the saved
// place, and tries again on the next play.
TEST_F(QueueFixture, NoAudioOutputKeepsTheTrackAndItsPlaceUntilPlayIsPressedAgain) {
    const MusicTracks library = makeTracks({"a", "b", "c"});
    c->restore({{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}, "/m/a.mp3", 0, 5.0, false, RepeatMode::off, 0.9}, library);
    EXPECT_EQ(c->position(), 5s) << "a restored queue shows where it will resume";
    backend.take();
    c->togglePlayPause();
    EXPECT_EQ(backend.take(), (QStringList{"load:/m/a.mp3", "seek:5000", "play"}));
    saves.clear();

    // The engine reports the track playing, then fails it without a position.
    backend.onPlaying();
    backend.setPosition(0s);
    backend.take();
    backend.onError(QStringLiteral("output"));
    scheduler.advance(5000);
    EXPECT_EQ(current(), QStringLiteral("a")) << "no skip to the next track";
    EXPECT_FALSE(c->playing());
    EXPECT_EQ(c->position(), 5s);
    EXPECT_EQ(c->status(), QStringLiteral("No audio output available"));
    EXPECT_EQ(lastMessage(), QStringLiteral("No audio output available"));
    EXPECT_EQ(c->errorStreak(), 0);
    for (const QueueSnapshot& s : saves) EXPECT_DOUBLE_EQ(s.position, 5.0) << "the saved place is kept";
    EXPECT_DOUBLE_EQ(c->snapshot().position, 5.0);
    EXPECT_EQ(backend.take(), QStringList{}) << "nothing more is asked of the engine";

    c->togglePlayPause();
    EXPECT_EQ(backend.take(), (QStringList{"load:/m/a.mp3", "seek:5000", "play"})) << "play tries again";
    EXPECT_TRUE(c->playing());
}

}  // namespace
}  // namespace tovalin::test
