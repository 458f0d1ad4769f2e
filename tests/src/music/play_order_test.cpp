/*
 * Checks how the play order picks the next and the previous track, in queue order and shuffled,
 * without a player behind it. Most tests restore an order from a snapshot, ask upcoming() or
 * previous() for a choice, and pass that choice to markStarted(), which is the step that moves the
 * current entry. Under shuffle the order also keeps a history of started ids, a position in it and
 * the set of ids played in this pass, and many tests check how edits, toggles and restores change
 * these three. Draws depend on a seed, so a failure can be repeated.
 */
#include "src/music/play_order.h"

#include "queue_fixture.h"

#include <gtest/gtest.h>

namespace tovalin::test {
namespace {

// An order over `names` (a trailing "!" marks a track with a problem) whose
// current entry is `current`, as a restore leaves it.
PlayOrder orderOf(const QStringList& names, int current, RepeatMode repeat = RepeatMode::off, bool shuffle = false,
                  quint32 seed = 7) {
    // No track id is put in the snapshot, so the restore goes by the position alone.
    const MusicTracks tracks = makeTracks(names);
    QueueSnapshot s;
    for (const MusicTrack& t : tracks) s.queue << t.id;
    s.index = current;
    s.shuffle = shuffle;
    s.repeat = repeat;
    PlayOrder order(seed);
    order.restore(s, tracks);
    return order;
}

// Gives "-" for a position outside the queue, such as the -1 of an order without a current entry,
// so tables can expect it like a title.
QString titleAt(const PlayOrder& order, int position) {
    return position >= 0 && position < order.size() ? order.trackAt(position).title : QStringLiteral("-");
}

// The title the order would start next, and start it the way the controller
// does; "-" for none.
QString advance(PlayOrder& order, bool wrap = false) {
    // Asking and starting are separate steps. All three parts of the choice are handed back:
    // without its history position, a step along the existing history would be recorded as a new
    // start, and without newPass the order would not learn that a pass began.
    const auto c = order.upcoming(wrap);
    if (!c) return QStringLiteral("-");
    order.markStarted(c->index, c->historyPos, c->newPass);
    return titleAt(order, c->index);
}

// The counterpart of advance(), with the same two steps. It moves the order, so a second call goes
// one further back.
QString goBack(PlayOrder& order) {
    const auto c = order.previous();
    if (!c) return QStringLiteral("-");
    order.markStarted(c->index, c->historyPos, c->newPass);
    return titleAt(order, c->index);
}

// Shared by the two tables below. The one for previous() leaves wrap unused, since previous()
// takes no such argument.
struct StepCase {
    const char* name;
    QStringList names;
    int current;
    RepeatMode repeat;
    bool wrap;
    QString expect;  // title, or "-" for none
};

TEST(PlayOrder, NextInOrderFollowsRepeatAndSkipsProblems) {
    // In "wrapping passes over problems at the start" the search leaves c at position 2, wraps to
    // position 0, finds a problem there and settles on b. Repeat one moves on to b like no repeat
    // at all, so replaying the same track is not decided here.
    const StepCase cases[] = {
        {"the following entry", {"a", "b", "c"}, 0, RepeatMode::off, false, "b"},
        {"problem entries are passed over", {"a", "b!", "c"}, 0, RepeatMode::off, false, "c"},
        {"the end without repeat", {"a", "b", "c"}, 2, RepeatMode::off, false, "-"},
        {"only problems after the current entry", {"a", "b!", "c!"}, 0, RepeatMode::off, false, "-"},
        {"repeat all wraps to the first", {"a", "b", "c"}, 2, RepeatMode::all, false, "a"},
        {"a wrap asked for wraps without repeat", {"a", "b", "c"}, 2, RepeatMode::off, true, "a"},
        {"wrapping passes over problems at the start", {"a!", "b", "c"}, 2, RepeatMode::all, false, "b"},
        {"the only playable entry comes back to itself", {"a!", "b", "c!"}, 1, RepeatMode::all, false, "b"},
        {"repeat one does not hold the order back", {"a", "b"}, 0, RepeatMode::one, false, "b"},
        {"no current entry starts at the first", {"a", "b"}, -1, RepeatMode::off, false, "a"},
        {"an empty queue gives none", {}, -1, RepeatMode::all, true, "-"},
    };
    for (const StepCase& k : cases) {
        SCOPED_TRACE(k.name);
        PlayOrder order = orderOf(k.names, k.current, k.repeat);
        // A restore clamps a negative position to the first entry, which would make a current and
        // b the next. Replacing the tracks leaves no current entry, as the last two cases need.
        if (k.current < 0) order.replace(makeTracks(k.names));
        EXPECT_EQ(advance(order, k.wrap), k.expect);
    }
}

TEST(PlayOrder, PreviousInOrderWrapsOnlyWithRepeat) {
    const StepCase cases[] = {
        {"the entry before", {"a", "b", "c"}, 2, RepeatMode::off, false, "b"},
        {"the first stays first without repeat", {"a", "b", "c"}, 0, RepeatMode::off, false, "a"},
        {"the first goes to the last with repeat all", {"a", "b", "c"}, 0, RepeatMode::all, false, "c"},
        {"the first goes to the last with repeat one", {"a", "b", "c"}, 0, RepeatMode::one, false, "c"},
        // Starting it is refused with the track's problem, by the caller.
        {"a problem entry before is still the one chosen", {"a", "b!", "c"}, 2, RepeatMode::off, false, "b"},
        {"an empty queue gives none", {}, -1, RepeatMode::off, false, "-"},
    };
    for (const StepCase& k : cases) {
        SCOPED_TRACE(k.name);
        PlayOrder order = orderOf(k.names, k.current, k.repeat);
        // Only the choice is looked at and nothing is started, because previous() may well name an
        // entry with a problem, unlike upcoming().
        const auto c = order.previous();
        EXPECT_EQ(c ? titleAt(order, c->index) : QStringLiteral("-"), k.expect);
    }
}

TEST(PlayOrder, AShufflePassPlaysEveryPlayableTrackOnceThenEndsOrBeginsAgain) {
    for (const RepeatMode repeat : {RepeatMode::off, RepeatMode::all, RepeatMode::one}) {
        // Twenty seeds give a variety of draws, so a rule that fails only for some orders has a
        // chance to show.
        for (quint32 seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(QStringLiteral("repeat %1, seed %2").arg(repeatModeName(repeat)).arg(seed).toStdString());
            PlayOrder order = orderOf({"a", "b", "c!", "d", "e"}, 0, repeat, true, seed);
            // Track a is already current and counts as played. With c out as a problem, three more
            // steps complete the four playable tracks. Sorting then takes the random order out of
            // the comparison.
            QStringList pass{"a"};
            for (int i = 0; i < 3; ++i) pass << advance(order);
            std::sort(pass.begin(), pass.end());
            EXPECT_EQ(pass, (QStringList{"a", "b", "d", "e"}));
            const QString last = titleAt(order, order.index());

            const auto c = order.upcoming(false);
            // Repeat one ends a shuffle pass just as no repeat does. Only repeat all opens
            // another.
            if (repeat != RepeatMode::all) {
                EXPECT_FALSE(c.has_value()) << "the pass is over";
                continue;
            }
            ASSERT_TRUE(c.has_value());
            EXPECT_TRUE(c->newPass);
            EXPECT_NE(titleAt(order, c->index), last) << "a new pass opens with another track";
            order.markStarted(c->index, c->historyPos, c->newPass);
            // Only the track that opens the new pass is counted. If the old ids stayed, the new
            // pass would be over at once.
            EXPECT_EQ(order.played().size(), 1) << "the new pass starts counting again";
        }
    }
}

TEST(PlayOrder, ShuffleWithOnePlayableTrackRepeatsItOnlyWhenWrapping) {
    PlayOrder order = orderOf({"a!", "b", "c!"}, 1, RepeatMode::off, true);
    EXPECT_FALSE(order.upcoming(false).has_value());
    // Asked to wrap, the order may name the current track again, since there is no other playable
    // one. With more than one, a new pass avoids that.
    const auto c = order.upcoming(true);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(titleAt(order, c->index), "b");
    EXPECT_TRUE(c->newPass);
}

TEST(PlayOrder, TheShuffleChoiceHoldsUntilTheOrderMoves) {
    PlayOrder order = orderOf({"a", "b", "c", "d", "e", "f"}, 0, RepeatMode::off, true, 3);
    const auto first = order.upcoming(false);
    ASSERT_TRUE(first.has_value());
    // Asking must not draw again. If it did, the track prepared in advance and the one started
    // later could differ.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(order.upcoming(false), first) << "the warmed track is the one started";
    order.markStarted(first->index, first->historyPos, first->newPass);
    const auto second = order.upcoming(false);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->index, first->index);
}

TEST(PlayOrder, ShuffleHistoryWalksBackAndThenReplaysForward) {
    PlayOrder order = orderOf({"a", "b", "c", "d", "e"}, 0, RepeatMode::off, true, 11);
    const QString second = advance(order);
    const QString third = advance(order);
    // The history holds ids, not positions, so it can outlive moves in the queue. The draws are
    // not known beforehand, hence the ids built from the titles.
    EXPECT_EQ(order.history(), (QStringList{"/m/a.mp3", "/m/" + second + ".mp3", "/m/" + third + ".mp3"}));

    EXPECT_EQ(goBack(order), second);
    EXPECT_EQ(order.historyPos(), 1);
    EXPECT_EQ(goBack(order), "a");
    EXPECT_EQ(goBack(order), "-") << "the history is used up";
    EXPECT_EQ(order.history().size(), 3) << "going back keeps the forward part";

    // The history position stands at 0 here with two entries ahead of it, and these are used up
    // before anything is drawn.
    EXPECT_EQ(advance(order), second) << "forward history, not a new draw";
    EXPECT_EQ(advance(order), third);
    EXPECT_EQ(order.historyPos(), 2);

    // A start the user chose cuts the forward part off.
    goBack(order);
    const int a = order.positionOfId("/m/a.mp3");
    // Started without a history position, so it counts as a new start. From a, second, third with
    // the position at second, third is cut off and a is added, although a is in the history
    // already.
    order.markStarted(a);
    EXPECT_EQ(order.history(), (QStringList{"/m/a.mp3", "/m/" + second + ".mp3", "/m/a.mp3"}));
}

TEST(PlayOrder, EditsWhileShuffledKeepTheHistoryHonest) {
    struct Case {
        const char* name;
        std::function<void(PlayOrder&)> edit;
        QString expectBack;     // what previous() starts from c
        QString expectCurrent;  // the current entry after the edit
    };
    // The order played a, b, c in that order (history), c is current.
    const auto played = [] {
        // The restore puts a in the history and the two starts add b and c, so the way back is
        // known whatever the seed.
        PlayOrder order = orderOf({"a", "b", "c", "d"}, 0, RepeatMode::off, true);
        order.markStarted(1);
        order.markStarted(2);
        return order;
    };
    // Moving 0 to 3 turns the queue into b, c, d, a, and going back from c still gives b, because
    // the history names tracks. Removing b leaves a, c in the history, so the way back leads
    // straight to a.
    const Case cases[] = {
        {"removing an entry played before drops it from the way back",
         [](PlayOrder& o) { o.remove(o.positionOfId("/m/b.mp3")); }, "a", "c"},
        {"moving entries changes positions, not the way back", [](PlayOrder& o) { o.move(0, 3); }, "b", "c"},
        {"moving the current entry keeps it current", [](PlayOrder& o) { o.move(2, 0); }, "b", "c"},
        {"appending keeps the way back", [](PlayOrder& o) { o.append(makeTrack("x")); }, "b", "c"},
        {"removing an entry after the current one", [](PlayOrder& o) { o.remove(3); }, "b", "c"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PlayOrder order = played();
        k.edit(order);
        // Has to come before goBack(), which changes the current entry.
        EXPECT_EQ(titleAt(order, order.index()), k.expectCurrent);
        EXPECT_EQ(goBack(order), k.expectBack);
    }
}

TEST(PlayOrder, AnEditDuringAPassLetsNewTracksJoinIt) {
    PlayOrder order = orderOf({"a", "b"}, 0, RepeatMode::off, true);
    EXPECT_EQ(advance(order), "b");
    EXPECT_FALSE(order.upcoming(false).has_value()) << "the pass is over";
    // Of the three tracks, a is queued already and d has a problem, so c alone joins. As a and b
    // are played, c is also the only track left to draw.
    EXPECT_EQ(order.appendNew(makeTracks({"a", "c", "d!"})), 1) << "queued and problem tracks are not added";
    EXPECT_EQ(advance(order), "c");
}

TEST(PlayOrder, RemovingTheCurrentEntryLeavesItsSuccessorInPlace) {
    PlayOrder order = orderOf({"a", "b", "c"}, 1);
    // A position past the end changes nothing. Removing a then shifts b from 1 to 0, and the index
    // has to follow it. Removing b puts c at 0, and with c gone the queue is empty and the index
    // is -1.
    EXPECT_EQ(order.remove(5), PlayOrder::Removal::none);
    EXPECT_EQ(order.remove(0), PlayOrder::Removal::other);
    EXPECT_EQ(titleAt(order, order.index()), "b");
    EXPECT_EQ(order.remove(0), PlayOrder::Removal::current);
    EXPECT_EQ(titleAt(order, order.index()), "c") << "the entry that moved into its place";
    EXPECT_EQ(order.remove(0), PlayOrder::Removal::last);
    EXPECT_EQ(order.index(), -1);
    EXPECT_FALSE(order.current().has_value());
}

// Removing the last entry ends the queue as clearing it does: tracks queued
// afterwards belong to a new shuffle pass. The old pass counted them as
// played and ended the new queue before they were heard.
TEST(PlayOrder, TracksQueuedAfterTheLastEntryWasRemovedAreAllPlayed) {
    PlayOrder order = orderOf({"a", "b"}, 0, RepeatMode::off, true);
    EXPECT_EQ(advance(order), "b");
    // Removes a, so that b, the current track, is the last entry left for the next call.
    order.remove(0);
    EXPECT_EQ(order.remove(0), PlayOrder::Removal::last);
    EXPECT_TRUE(order.played().isEmpty());
    EXPECT_TRUE(order.history().isEmpty());

    order.appendNew(makeTracks({"a", "b", "c"}));
    // With the queue emptied there was no current entry, so the new pass is opened by hand with a.
    order.markStarted(0);
    QStringList heard{"a"};
    // Ends because repeat is off: once the three tracks are played, upcoming() has none to give
    // and advance() returns "-".
    for (QString t = advance(order); t != "-"; t = advance(order)) heard << t;
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (QStringList{"a", "b", "c"}));
}

// A skip after a failed track carries the history position of its choice. If
// shuffle went off and on again while it waited, the history was rebuilt and
// that position named nothing; walking back from it read past the history.
TEST(PlayOrder, AHistoryPositionThatNoLongerNamesTheTrackRecordsANewStart) {
    PlayOrder order = orderOf({"a", "b", "c"}, 0, RepeatMode::off, true);
    order.markStarted(1);
    order.markStarted(2);
    // Switching shuffle off clears the history, and switching it on again starts one with the
    // current track c alone. Positions 1 and 2 no longer exist after that.
    order.toggleShuffle();
    order.toggleShuffle();
    ASSERT_EQ(order.history(), QStringList{"/m/c.mp3"});

    // Position 2 lies outside the one-entry history, so the start is recorded at the end as if no
    // position had been given, and going back leads to c.
    order.markStarted(0, 2);
    EXPECT_EQ(order.history(), (QStringList{"/m/c.mp3", "/m/a.mp3"}));
    EXPECT_EQ(order.historyPos(), 1);
    EXPECT_EQ(goBack(order), "c");

    order.markStarted(0, 0);  // names c, not a
    EXPECT_EQ(order.history().last(), "/m/a.mp3");
}

TEST(PlayOrder, ToggleShuffleStartsAPassAtTheCurrentTrackOrEndsIt) {
    PlayOrder order = orderOf({"a", "b", "c"}, 1);
    // Shuffle begins with b, the current track, as history and as played, so the new pass does not
    // draw it again. The second toggle empties both and sets the position to -1.
    order.toggleShuffle();
    EXPECT_EQ(order.history(), QStringList{"/m/b.mp3"});
    EXPECT_EQ(order.historyPos(), 0);
    EXPECT_EQ(order.played(), QSet<QString>{"/m/b.mp3"});
    order.toggleShuffle();
    EXPECT_TRUE(order.history().isEmpty());
    EXPECT_EQ(order.historyPos(), -1);
    EXPECT_TRUE(order.played().isEmpty());
}

TEST(PlayOrder, RestorePicksTheSavedTrackElseTheSavedPosition) {
    struct Case {
        const char* name;
        QString trackId;
        int index;
        QString expect;
    };
    // The saved id wins over the saved position: c is found although the position says 0. Once the
    // missing track is dropped the queue is a, c, d, so position 1 means c, 9 is clamped to 2 and
    // -4 to 0.
    const Case cases[] = {
        {"the saved track wherever it is now", "/m/c.mp3", 0, "c"},
        {"a missing track falls back to the saved position", "/m/gone.mp3", 1, "c"},
        {"a position past the end is clamped", "", 9, "d"},
        {"a negative position is clamped", "", -4, "a"},
    };
    const MusicTracks library = makeTracks({"a", "c", "d"});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QueueSnapshot s;
        s.queue = QStringList{"/m/a.mp3", "/m/gone.mp3", "/m/c.mp3", "/m/d.mp3"};
        s.trackId = k.trackId;
        s.index = k.index;
        s.shuffle = true;
        PlayOrder order(1);
        order.restore(s, library);
        EXPECT_EQ(order.size(), 3) << "ids no longer in the library are dropped";
        EXPECT_EQ(titleAt(order, order.index()), k.expect);
        // A snapshot saved with shuffle on starts a fresh history that holds only the restored
        // track.
        EXPECT_EQ(order.history(), QStringList{"/m/" + k.expect + ".mp3"});
    }
}

}  // namespace
}  // namespace tovalin::test
