#include "queue_fixture.h"
#include "src/music/music_tagging.h"

#include <QRegularExpression>
#include <QSet>

namespace tovalin::test {
namespace {

// ---------------------------------------------------------------- in order

struct NextCase {
    const char* name;
    QStringList queue;
    int start;
    RepeatMode repeat;
    QString expect;  // title of the current track afterwards
    bool endOfQueue;
};

TEST_F(QueueFixture, NextInOrderFollowsRepeatAndSkipsProblemTracks) {
    const NextCase cases[] = {
        {"middle goes to the next", {"a", "b", "c"}, 0, RepeatMode::off, "b", false},
        {"problem tracks are stepped over", {"a", "b!", "c"}, 0, RepeatMode::off, "c", false},
        {"last with repeat off ends the queue", {"a", "b", "c"}, 2, RepeatMode::off, "c", true},
        {"only problems after the current ends it", {"a", "b!", "c!"}, 0, RepeatMode::off, "a", true},
        {"repeat all wraps to the first playable", {"a!", "b", "c"}, 2, RepeatMode::all, "b", false},
        {"repeat all with one playable restarts it", {"a!", "b", "c!"}, 1, RepeatMode::all, "b", false},
        {"repeat one wraps on an explicit next", {"a", "b", "c"}, 2, RepeatMode::one, "a", false},
    };
    for (const NextCase& k : cases) {
        SCOPED_TRACE(k.name);
        setRepeat(*c, k.repeat);
        queueOf(k.queue, k.start);
        const int serial = c->messageSerial();
        c->next();
        EXPECT_EQ(current(), k.expect);
        EXPECT_TRUE(c->playing());
        if (k.endOfQueue) {
            EXPECT_EQ(c->status(), "End of queue");
            EXPECT_EQ(lastMessage(), "End of queue");
            EXPECT_EQ(c->messageSerial(), serial + 1);
            EXPECT_TRUE(backend.take().filter("load:").isEmpty()) << "the current track keeps playing";
        } else {
            EXPECT_EQ(backend.take().filter("load:"), QStringList{"load:/m/" + k.expect + ".mp3"});
            EXPECT_EQ(c->status(), "");
            EXPECT_FALSE(c->switching());
        }
    }
}

struct PreviousCase {
    const char* name;
    int start;
    RepeatMode repeat;
    Duration position;
    QString expect;
    QString expectCall;  // the call that shows what happened
};

TEST_F(QueueFixture, PreviousRestartsLateTracksAndWrapsOnlyWithRepeat) {
    const PreviousCase cases[] = {
        {"more than 3 s in restarts the track", 1, RepeatMode::off, 3001ms, "b", "seek:0"},
        {"3 s or less goes back", 1, RepeatMode::off, 3s, "a", "load:/m/a.mp3"},
        {"first track with repeat off restarts it", 0, RepeatMode::off, 1s, "a", "load:/m/a.mp3"},
        {"first track with repeat all goes to the last", 0, RepeatMode::all, 1s, "c", "load:/m/c.mp3"},
        {"first track with repeat one goes to the last", 0, RepeatMode::one, 0s, "c", "load:/m/c.mp3"},
    };
    for (const PreviousCase& k : cases) {
        SCOPED_TRACE(k.name);
        setRepeat(*c, k.repeat);
        queueOf({"a", "b", "c"}, k.start);
        backend.setPosition(k.position);
        c->previous();
        EXPECT_EQ(current(), k.expect);
        const QStringList calls = backend.take();
        EXPECT_TRUE(calls.contains(k.expectCall)) << calls.join(' ').toStdString();
    }
}

TEST_F(QueueFixture, StartingAProblemTrackOnlySaysSo) {
    queueOf({"a!", "b", "c"}, 1);
    const int generation = c->playGeneration();
    c->previous();
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(lastMessage(), "a: empty file");
    EXPECT_EQ(c->playGeneration(), generation);
    EXPECT_TRUE(backend.take().filter("load:").isEmpty());
}

// ---------------------------------------------------------------- shuffle

TEST_F(QueueFixture, ShufflePreviousWalksBackAndNextReplaysTheForwardHistory) {
    queueOf({"a", "b", "c", "d", "e", "f"}, 0);
    c->toggleShuffle();
    EXPECT_EQ(c->history(), QStringList{"/m/a.mp3"});

    c->next();
    const QString first = current();
    c->next();
    const QString second = current();
    ASSERT_NE(first, "a");
    ASSERT_NE(second, first);
    ASSERT_NE(second, "a");

    c->previous();
    EXPECT_EQ(current(), first);
    c->previous();
    EXPECT_EQ(current(), "a");
    EXPECT_EQ(c->historyPos(), 0);
    c->next();
    EXPECT_EQ(current(), first) << "the forward history comes before a new pick";
    c->next();
    EXPECT_EQ(current(), second);
    EXPECT_EQ(c->history().size(), 3);

    // Going back, then choosing a track by hand, drops the forward part.
    c->previous();
    c->playTrack(makeTrack("f"));
    EXPECT_EQ(c->history(), (QStringList{"/m/a.mp3", "/m/" + first + ".mp3", "/m/f.mp3"}));
}

TEST_F(QueueFixture, ShufflePreviousDropsHistoryEntriesNoLongerQueued) {
    queueOf({"a", "b", "c"}, 0);
    c->toggleShuffle();
    c->next();
    const QString middle = current();
    c->next();
    c->removeAt(c->queue().indexOf(makeTrack(middle)));  // not the current one
    backend.take();
    c->previous();
    EXPECT_EQ(current(), "a");
    EXPECT_EQ(c->history().size(), 2);
    EXPECT_EQ(c->historyPos(), 0);
}

// A skip waiting after an error keeps its place in the history; shuffle
// turned off and on meanwhile rebuilds the history, and "previous" then read
// past its end.
TEST_F(QueueFixture, ASkipAfterTheHistoryWasRebuiltKeepsPreviousWorking) {
    queueOf({"a", "b", "c"}, 0);
    c->toggleShuffle();
    c->next();
    const QString first = current();
    c->next();
    const QString second = current();
    c->previous();
    ASSERT_EQ(current(), first);
    c->onError("read");  // the skip goes forward in the history, to `second`
    c->toggleShuffle();
    c->toggleShuffle();
    scheduler.advance(700);
    ASSERT_EQ(current(), second);
    EXPECT_EQ(c->history().at(c->historyPos()), "/m/" + second + ".mp3");
    c->previous();
    EXPECT_EQ(current(), first);
}

TEST_F(QueueFixture, ShufflePlaysEveryPlayableTrackOncePerPass) {
    for (quint32 seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        makeController(seed);
        setRepeat(*c, RepeatMode::off);
        queueOf({"a", "b", "c!", "d", "e"}, 0);
        c->toggleShuffle();
        QStringList order{current()};
        for (int i = 0; i < 3; ++i) {
            c->next();
            order << current();
        }
        EXPECT_EQ(QSet<QString>(order.begin(), order.end()), (QSet<QString>{"a", "b", "d", "e"}));

        c->next();
        EXPECT_EQ(c->status(), "End of queue");
        EXPECT_EQ(current(), order.last());

        setRepeat(*c, RepeatMode::all);
        c->next();
        EXPECT_NE(current(), order.last()) << "a new pass never starts with the track just played";
        EXPECT_NE(current(), "c");
        EXPECT_EQ(c->played(), QSet<QString>{"/m/" + current() + ".mp3"});
    }
}

TEST_F(QueueFixture, ShuffleOrderIsFixedBySeed) {
    const auto run = [this](quint32 seed) {
        makeController(seed);
        queueOf({"a", "b", "c", "d", "e", "f", "g"}, 0);
        c->toggleShuffle();
        QStringList order;
        for (int i = 0; i < 6; ++i) {
            c->next();
            order << current();
        }
        return order;
    };
    EXPECT_EQ(run(7), run(7));
}

TEST_F(QueueFixture, ShuffleWithOnePlayableTrackAndRepeatAllRestartsIt) {
    setRepeat(*c, RepeatMode::all);
    queueOf({"a!", "b", "c!"}, 1);
    c->toggleShuffle();
    c->next();
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(backend.take().filter("load:"), QStringList{"load:/m/b.mp3"});
}

TEST_F(QueueFixture, TheWarmedTrackIsTheOneThatStartsNext) {
    for (const bool byEnd : {false, true}) {
        SCOPED_TRACE(byEnd ? "track end" : "next()");
        queueOf({"a", "b", "c", "d", "e", "f", "g", "h"}, 0);
        c->toggleShuffle();
        backend.take();
        c->onPlaying();
        const QStringList preloads = backend.take().filter("preload:");
        ASSERT_EQ(preloads.size(), 1);
        const QString warmed = preloads.first().mid(QStringLiteral("preload:").size());
        if (byEnd)
            c->onEnded();
        else
            c->next();
        EXPECT_EQ(backend.take().filter("load:"), QStringList{"load:" + warmed});
    }
}

TEST_F(QueueFixture, NothingIsWarmedWithRepeatOneOrAtTheEnd) {
    setRepeat(*c, RepeatMode::one);
    queueOf({"a", "b"}, 0);
    c->onPlaying();
    EXPECT_TRUE(backend.take().filter("preload:").isEmpty());
    setRepeat(*c, RepeatMode::off);
    backend.take();
    c->playTrack(makeTrack("b"));
    c->onPlaying();
    EXPECT_TRUE(backend.take().filter("preload:").isEmpty());
}

// ---------------------------------------------------------------- errors

TEST_F(QueueFixture, AFailedTrackIsSkippedAfter700Ms) {
    queueOf({"a", "b", "c"}, 0);
    c->onError("format");
    EXPECT_EQ(c->status(), "Could not play a");
    EXPECT_EQ(lastMessage(), QString::fromUtf8("a: this file’s format can’t play"));
    EXPECT_TRUE(c->playing());
    scheduler.advance(699);
    EXPECT_EQ(current(), "a");
    scheduler.advance(1);
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(c->status(), "");

    c->onError("read");
    EXPECT_EQ(lastMessage(), QString::fromUtf8("b: this file couldn’t be read"));
}

TEST_F(QueueFixture, PlaybackGivesUpWhenEveryTrackFailedInARow) {
    setRepeat(*c, RepeatMode::all);
    queueOf({"a", "b", "c"}, 0);
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(current(), name);
        c->onError("format");
        scheduler.advance(700);
    }
    EXPECT_FALSE(c->playing());
    EXPECT_EQ(c->status(), "Could not play c");
    backend.take();
    scheduler.advance(5000);
    EXPECT_TRUE(backend.take().filter("load:").isEmpty());
}

TEST_F(QueueFixture, ATrackThatPlaysResetsTheErrorStreak) {
    setRepeat(*c, RepeatMode::all);
    queueOf({"a", "b", "c"}, 0);
    c->onError("read");
    scheduler.advance(700);
    c->onPlaying();  // b plays for a while
    c->onError("read");
    scheduler.advance(700);
    c->onError("read");
    scheduler.advance(700);
    EXPECT_TRUE(c->playing());
    EXPECT_EQ(current(), "a");
    EXPECT_EQ(c->errorStreak(), 2);
}

struct ErrorCase {
    const char* name;
    QStringList queue;
    std::function<void(QueueController&)> meanwhile;  // within the 700 ms
    QString expect;
    bool playing;
};

TEST_F(QueueFixture, ErrorsSkipOnlyWhileSoundIsWanted) {
    const ErrorCase cases[] = {
        {"a one-track queue keeps wanting sound", {"a"}, nullptr, "a", true},
        {"a pause within 700 ms cancels the skip", {"a", "b"}, [](QueueController& q) { q.pause(); }, "a", false},
        {"a track chosen meanwhile wins", {"a", "b", "c"},
         [](QueueController& q) { q.playTrack(makeTrack("c")); }, "c", true},
        {"the skip finds its entry after a move", {"a", "b", "c"},
         [](QueueController& q) { q.moveItem(1, 2); }, "b", true},
        {"the skip is dropped when its entry is removed", {"a", "b", "c"},
         [](QueueController& q) { q.removeAt(1); }, "a", true},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(k.name);
        queueOf(k.queue, 0);
        c->onPlaying();  // so that earlier rows leave no error streak behind
        c->onError("read");
        if (k.meanwhile) k.meanwhile(*c);
        scheduler.advance(700);
        EXPECT_EQ(current(), k.expect);
        EXPECT_EQ(c->playing(), k.playing);
    }
    // A paused player only shows the failure.
    queueOf({"a", "b"}, 0);
    c->pause();
    c->onError("format");
    scheduler.advance(1000);
    EXPECT_EQ(current(), "a");
    EXPECT_EQ(c->status(), "Could not play a");
}

// ---------------------------------------------------------------- commands

struct CommandCase {
    const char* name;
    MediaCommand command;
    Duration position;
    QStringList expectCalls;
    bool playing;
};

TEST_F(QueueFixture, MediaCommandsMapToTheTransport) {
    const CommandCase cases[] = {
        {"pause", MediaCommand::pause, 30s, {"pause"}, false},
        {"stop pauses and keeps the position", MediaCommand::stop, 30s, {"pause"}, false},
        {"next", MediaCommand::next, 30s, {"load:/m/c.mp3", "play"}, true},
        {"previous early in a track", MediaCommand::previous, 1s, {"load:/m/a.mp3", "play"}, true},
        {"seek backward", MediaCommand::seekBackward, 30s, {"seek:20000"}, true},
        {"seek backward clamps at zero", MediaCommand::seekBackward, 4s, {"seek:0"}, true},
        {"seek forward clamps at the duration", MediaCommand::seekForward, 175s, {"seek:180000"}, true},
    };
    for (const CommandCase& k : cases) {
        SCOPED_TRACE(k.name);
        queueOf({"a", "b", "c"}, 1);
        backend.setPosition(k.position);
        c->onMediaCommand(k.command, std::nullopt, true);
        EXPECT_EQ(backend.take().filter(QRegularExpression("^(load|play|pause|seek)")), k.expectCalls);
        EXPECT_EQ(c->playing(), k.playing);
    }
    c->pause();
    backend.take();
    c->onMediaCommand(MediaCommand::play);
    EXPECT_EQ(backend.take(), QStringList{"play"});
    EXPECT_TRUE(c->playing());
}

TEST_F(QueueFixture, ALoadThatFinishesLateIsDropped) {
    queueOf({"a", "b", "c"}, 0);
    backend.holdLoads = true;
    c->next();
    c->next();
    ASSERT_EQ(backend.heldLoads(), 2u);
    backend.take();
    backend.finishLoad(0);
    EXPECT_TRUE(backend.take().isEmpty()) << "the first load finished after the second start";
    EXPECT_TRUE(c->switching());
    backend.finishLoad(1);
    EXPECT_EQ(backend.take(), QStringList{"play"});
    EXPECT_FALSE(c->switching());

    c->next();  // c is the last: nothing more
    c->previous();
    c->pause();
    backend.take();
    backend.finishLoad(2);
    EXPECT_TRUE(backend.take().isEmpty()) << "a pause during the load keeps it silent";
}

TEST_F(QueueFixture, SavesWhilePlayingAreSpacedByFiveSeconds) {
    queueOf({"a", "b"}, 0);
    for (int s = 1; s <= 12; ++s) {
        scheduler.advance(1000);
        c->onPosition(std::chrono::seconds(s));
    }
    ASSERT_EQ(saves.size(), 2u);
    c->pause();
    saves.clear();
    scheduler.advance(6000);
    c->onPosition(13s);
    EXPECT_TRUE(saves.empty()) << "nothing is saved from positions while paused";
}

// The save made when a track starts used to carry the position of the track
// before it, so that quitting during a change resumed the new track there.
TEST_F(QueueFixture, TheSaveAtAStartHoldsWhereTheNewTrackStarts) {
    queueOf({"a", "b"}, 0);
    backend.setPosition(100s);
    backend.holdLoads = true;
    c->next();
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back().trackId, "/m/b.mp3");
    EXPECT_EQ(saves.back().position, 0.0);

    const MusicTracks library = makeTracks({"a", "b"});
    c->restore({{"/m/a.mp3", "/m/b.mp3"}, "/m/a.mp3", 0, 83.4, false, RepeatMode::off, 0.9}, library);
    saves.clear();
    c->resume();
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back().position, 83.4) << "a resume in progress keeps its position";
    EXPECT_EQ(c->snapshot().position, 83.4);
}

TEST_F(QueueFixture, RepeatShuffleAndVolumeSettings) {
    EXPECT_EQ(backend.volume(), 0.9);
    queueOf({"a", "b", "c"}, 1);
    const RepeatMode order[] = {RepeatMode::all, RepeatMode::one, RepeatMode::off};
    for (const RepeatMode mode : order) {
        c->cycleRepeat();
        EXPECT_EQ(c->repeat(), mode);
    }
    c->toggleShuffle();
    EXPECT_EQ(c->history(), QStringList{"/m/b.mp3"});
    EXPECT_EQ(c->played(), QSet<QString>{"/m/b.mp3"});
    c->toggleShuffle();
    EXPECT_TRUE(c->history().isEmpty());
    EXPECT_EQ(c->historyPos(), -1);
    EXPECT_TRUE(saves.size() >= 5u);

    for (const auto& [given, stored] : std::vector<std::pair<double, double>>{{1.5, 1.0}, {-0.2, 0.0}, {0.25, 0.25}}) {
        c->setVolume(given);
        EXPECT_EQ(c->volume(), stored);
        EXPECT_EQ(backend.volume(), stored);
    }
}

TEST_F(QueueFixture, NowPlayingDescribesTheCurrentTrack) {
    EXPECT_EQ(c->nowPlaying(), NowPlaying{});
    queueOf({"a", "b"}, 1);
    EXPECT_EQ(c->nowPlaying(), (NowPlaying{"b", "", "m", "", true}));

    // A tagged track hands its tags on to the media controls.
    MusicTrack tagged = makeTrack("t");
    applyMusicTags(tagged, MusicTags{"Song", "Artist", "Album", "Various", "Jazz", 4, 2, 1999});
    c->playTrack(tagged);
    EXPECT_EQ(c->nowPlaying(), (NowPlaying{"Song", "Artist", "Album", "", c->playing(), "Various", 4, 2}));
}

}  // namespace
}  // namespace tovalin::test
