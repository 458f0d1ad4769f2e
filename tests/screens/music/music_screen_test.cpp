/*
 * Drives the music screen through its widgets and checks the result both on the screen and in the
 * queue controller, library or backend behind it. A typical test scans a few tiny files, opens the
 * screen, clicks by widget key or list row, and then compares texts, tooltips, row data and queue
 * order. Time moves when a test advances the scheduler, while folder scans and cover loading run
 * for real and are waited for. What exists before open() matters: a queue restored by then decides
 * the first tab, and earlier messages are not shown.
 */
#include "music_screen_fixture.h"

#include "support/fake_audio_backend.h"
#include "screens/music/music_cover_view.h"
#include "screens/music/music_now_tab.h"
#include "src/ui/clock_text.h"
#include "screens/music/music_row_delegate.h"
#include "src/music/queue_controller.h"
#include "src/music/snapshot_json.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QListView>
#include <QSlider>
#include <QTest>

namespace tovalin {
namespace {

using namespace std::chrono_literals;

class MusicScreenTest : public test::MusicScreenFixture {
protected:
    // Music/a, Music/b, Music/Live/c and the empty Music/Live/d.
    QString smallLibrary() {
        musicFile("Music/a.mp3");
        musicFile("Music/b.mp3");
        musicFile("Music/Live/c.mp3");
        // Zero bytes, so the scan lists this file but marks it unplayable. That is why four files
        // give three playable tracks throughout these tests.
        musicFile("Music/Live/d.mp3", QByteArray());
        const QString music = tmp.filePath("Music");
        scanFolders({music});
        return music;
    }
    // A track's id is its full path, so row keys and snapshots can be written from relative names.
    QString id(const QString& relative) const { return tmp.filePath(relative); }
    QStringList queueTitles() const {
        QStringList out;
        for (const MusicTrack& t : controller().queue()) out << t.title;
        return out;
    }
    // As with text(), a missing widget gives a marker that names the key instead of a null
    // dereference.
    QString tip(const QString& key) const {
        QWidget* w = find(key);
        return w ? w->toolTip() : QStringLiteral("<no %1>").arg(key);
    }
};

TEST_F(MusicScreenTest, WithoutFoldersOnlyTheFirstFolderPromptShows) {
    // Opened with no scan and no folders, so the prompt takes the place of the list. The add
    // button in the header is there from the start, but the folders button appears only once a
    // folder is listed.
    open();
    EXPECT_EQ(screen->tab(), MusicScreen::music);
    EXPECT_EQ(text("musicTitle"), QStringLiteral("Music"));
    EXPECT_TRUE(shown("musicPickFirst"));
    EXPECT_EQ(text("musicPickFirst"), QStringLiteral("Pick your music folder"));
    EXPECT_EQ(text("musicReassurance"), QStringLiteral("The app only reads your music. It never changes, moves or "
                                                       "deletes files. You can add more folders later."));
    EXPECT_TRUE(shown("musicAddFolder"));
    EXPECT_EQ(tip("musicAddFolder"), QStringLiteral("Add a music folder"));
    EXPECT_FALSE(shown("musicFolders"));
    EXPECT_FALSE(shown("musicList"));
    EXPECT_FALSE(shown("miniBar"));
    EXPECT_EQ(tip("musicMenu"), QStringLiteral("More"));
    EXPECT_EQ(text("tabMusic"), QStringLiteral("Music"));
    EXPECT_EQ(text("tabQueue"), QStringLiteral("Queue"));
    EXPECT_EQ(text("tabNow"), QStringLiteral("Now playing"));

    // An empty answer is a cancelled picker. The count shows that the picker was asked, so the
    // empty folder list is not just a click that went nowhere.
    pickAnswer.reset();
    click("musicPickFirst");
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(library->folders().isEmpty()) << "a cancelled picker adds nothing";

    // Written before the folder is picked, so the scan that follows has a track to list.
    musicFile("Music/a.mp3");
    pickAnswer = tmp.filePath("Music");
    click("musicAddFolder");
    EXPECT_EQ(library->folders(), QStringList{tmp.filePath("Music")});
    // The folder is listed at once, but its tracks appear when the scan ends.
    ASSERT_TRUE(test::waitUntil([&] { return shown("musicList"); }));
    EXPECT_TRUE(shown("musicFolders"));
    EXPECT_EQ(tip("musicFolders"), QStringLiteral("Music folders"));
}

TEST_F(MusicScreenTest, FoldersWithoutMusicSayNothingWasFound) {
    // The folder exists and is scanned to the end, so the screen must tell "nothing found" apart
    // from both "no folders yet" and "still scanning".
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("Empty")));
    scanFolders({tmp.filePath("Empty")});
    open();
    EXPECT_TRUE(shown("musicEmpty"));
    EXPECT_EQ(text("musicEmpty"), QStringLiteral("No music found in these folders"));
    EXPECT_FALSE(shown("musicScanning"));
}

TEST_F(MusicScreenTest, TheLibraryIsListedByFolderAndUnplayableTracksAreDisabled) {
    smallLibrary();
    open();
    ASSERT_TRUE(shown("musicList"));
    // The row numbers used below come from this order: 0 is the Music heading, 1 and 2 are a and
    // b, 3 is the Live heading, 4 is c and 5 is the empty d.
    EXPECT_EQ(rowKeys("musicList"),
              (QStringList{"folder:Music", "track:" + id("Music/a.mp3"), "track:" + id("Music/b.mp3"),
                           "folder:Music / Live", "track:" + id("Music/Live/c.mp3"), "track:" + id("Music/Live/d.mp3")}));
    QAbstractItemModel* model = list("musicList")->model();
    EXPECT_EQ(model->index(5, 0).data(kRowSubtitleRole).toString(), QStringLiteral("Can\u2019t play: empty file"));
    EXPECT_FALSE(model->flags(model->index(5, 0)).testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(model->index(1, 0).data(kRowButtonTipRole).toString(), QStringLiteral("Add to queue"));
    EXPECT_EQ(model->index(3, 0).data(kRowButtonTipRole).toString(), QStringLiteral("Add this folder to the queue"));
    // Counts the playable tracks, so d is left out.
    EXPECT_EQ(text("musicPlayAll"), QStringLiteral("Play all (3)"));
    EXPECT_EQ(text("musicAddAll"), QStringLiteral("Add all to queue"));

    // The empty file can be neither played nor added.
    clickAt("musicList", rowCentre("musicList", 5));
    clickAt("musicList", rowButton("musicList", 5));
    EXPECT_EQ(controller().queueLength(), 0);

    clickAt("musicList", rowButton("musicList", 2));
    EXPECT_EQ(queueTitles(), QStringList{"b"});
    EXPECT_EQ(snackText(), QStringLiteral("Added 1 to queue"));
    EXPECT_EQ(text("tabQueue"), QStringLiteral("Queue (1)"));

    // A heading's button adds the tracks below its folder, sub-folders included. b is already
    // queued and d is unplayable, so of a, b, c and d just a and c are added, after b.
    clickAt("musicList", rowButton("musicList", 0));
    EXPECT_EQ(queueTitles(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(snackText(), QStringLiteral("Added 2 tracks to queue"));

    // Tapping a title plays it, here a track that is already queued. Unlike Play all, it leaves
    // the user on the Music tab, with the mini bar showing the track.
    clickAt("musicList", rowCentre("musicList", 4));
    ASSERT_TRUE(controller().currentTrack());
    EXPECT_EQ(controller().currentTrack()->title, QStringLiteral("c"));
    EXPECT_EQ(model->index(4, 0).data(kRowLeadingAccentRole).toBool(), true) << "the playing track is marked";
    EXPECT_EQ(model->index(1, 0).data(kRowLeadingAccentRole).toBool(), false);
    EXPECT_TRUE(shown("miniBar"));
    EXPECT_EQ(screen->tab(), MusicScreen::music);
}

TEST_F(MusicScreenTest, PlayAllQueuesThePlayableTracksAndShowsNowPlaying) {
    smallLibrary();
    open();
    // One click queues the playable tracks in list order, starts the first and switches tabs. The
    // empty d is neither queued nor counted in the message.
    click("musicPlayAll");
    EXPECT_EQ(queueTitles(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(screen->tab(), MusicScreen::nowPlaying);
    EXPECT_EQ(text("musicTitle"), QStringLiteral("Now playing"));
    EXPECT_EQ(text("nowTitle"), QStringLiteral("a"));
    EXPECT_EQ(text("nowAlbum"), QStringLiteral("Music"));
    EXPECT_FALSE(shown("miniBar")) << "no mini bar on Now playing";
    EXPECT_EQ(snackText(), QStringLiteral("Queued 3 track(s)"));
}

TEST_F(MusicScreenTest, ARestoredQueueOpensOnNowPlayingWithItsStatus) {
    const QString music = smallLibrary();
    QueueSnapshot s;
    // The queue order differs from the library order, so a restore that rebuilt the queue from the
    // library would be noticed.
    s.queue = {id("Music/b.mp3"), id("Music/a.mp3")};
    s.trackId = id("Music/b.mp3");
    s.index = 0;
    // In seconds; the clock drops the fraction, so 83.4 reads 1:23.
    s.position = 83.4;
    // Must come before open(): the screen picks its first tab by whether a queue is already there.
    // The library tracks are passed in because the snapshot holds only ids.
    controller().restore(s, library->tracks());
    open();
    EXPECT_EQ(screen->tab(), MusicScreen::nowPlaying);
    EXPECT_EQ(text("nowTitle"), QStringLiteral("b"));
    EXPECT_EQ(text("nowStatus"), QStringLiteral("Ready to resume b at 1:23"));
    EXPECT_FALSE(find<QSlider>("nowSeek")->isEnabled()) << "no seeking before the engine knows the duration";
    EXPECT_EQ(text("nowDuration"), QString());
    EXPECT_EQ(text("nowPosition"), QStringLiteral("1:23")) << "the time says where play will resume";
    EXPECT_EQ(tip("nowPlayPause"), QStringLiteral("Play"));

    click("nowPlayPause");
    // The duration reaches the slider and the labels after the backend has loaded the track and a
    // refresh has passed. The position must still be 1:23, not back at zero.
    scheduler.advance(MusicScreen::kRefreshMs);
    EXPECT_TRUE(find<QSlider>("nowSeek")->isEnabled());
    EXPECT_EQ(text("nowDuration"), QStringLiteral("3:00"));
    EXPECT_EQ(text("nowPosition"), QStringLiteral("1:23"));
}

TEST_F(MusicScreenTest, TheLibraryBecomingReadyWithARestoredQueueMovesToNowPlaying) {
    smallLibrary();
    open();
    EXPECT_EQ(screen->tab(), MusicScreen::music);
    QueueSnapshot s;
    // No track id or position this time, so the status is the plain "Ready: a" without a resume
    // time.
    s.queue = {id("Music/a.mp3")};
    s.index = 0;
    // Restoring with the screen open, while the loading promise is still pending, must not pull
    // the user to another tab.
    controller().restore(s, library->tracks());
    EXPECT_EQ(screen->tab(), MusicScreen::music) << "only the end of loading moves the screen";
    finishLoading();
    EXPECT_EQ(screen->tab(), MusicScreen::nowPlaying);
    EXPECT_EQ(text("nowStatus"), QStringLiteral("Ready: a"));
}

TEST_F(MusicScreenTest, NowPlayingMovesEveryHalfSecondOnlyWhilePlaying) {
    smallLibrary();
    open();
    click("musicPlayAll");
    // Plays the backend's part: the fake reports that sound has started, and the button turns to
    // Pause.
    backend->onPlaying();
    EXPECT_EQ(tip("nowPlayPause"), QStringLiteral("Pause"));
    backend->setPosition(65s);
    // One refresh interval is enough for the new position to show. The slider counts in
    // milliseconds, so 65 s is 65000.
    scheduler.advance(MusicScreen::kRefreshMs);
    EXPECT_EQ(text("nowPosition"), QStringLiteral("1:05"));
    EXPECT_EQ(find<QSlider>("nowSeek")->value(), 65000);

    click("nowPlayPause");
    EXPECT_EQ(tip("nowPlayPause"), QStringLiteral("Play"));
    backend->setPosition(70s);
    // Five intervals pass while the backend stands at 70 s. The label staying at 1:05 shows that
    // the refresh stopped with the pause.
    scheduler.advance(5 * MusicScreen::kRefreshMs);
    EXPECT_EQ(text("nowPosition"), QStringLiteral("1:05")) << "paused: no redraw without a notification";
}

TEST_F(MusicScreenTest, TheTransportButtonsSayWhatTheyDo) {
    smallLibrary();
    open();
    click("musicPlayAll");
    EXPECT_EQ(tip("nowPrev"), QStringLiteral("Previous"));
    EXPECT_EQ(tip("nowNext"), QStringLiteral("Next"));
    EXPECT_EQ(tip("nowShuffle"), QStringLiteral("Shuffle is off"));
    click("nowShuffle");
    EXPECT_EQ(tip("nowShuffle"), QStringLiteral("Shuffle is on"));
    EXPECT_TRUE(find("nowShuffle")->property("selected").toBool());
    EXPECT_EQ(tip("nowRepeat"), QStringLiteral("Repeat is off"));
    // Three clicks go once round the cycle from off: all, one song, off. The selected property
    // must be false only for the last, and the test goes on with repeat off.
    const QStringList repeats = {"Repeat all", "Repeat this song", "Repeat is off"};
    for (const QString& expected : repeats) {
        click("nowRepeat");
        EXPECT_EQ(tip("nowRepeat"), expected);
        EXPECT_EQ(find("nowRepeat")->property("selected").toBool(), expected != QStringLiteral("Repeat is off"));
    }
    const QString before = text("nowTitle");
    click("nowNext");
    // Shuffle is still on, so the next track may be b or c; the test requires only that it is not
    // the same one.
    EXPECT_NE(text("nowTitle"), before);
}

TEST_F(MusicScreenTest, ReleasingTheSeekBarSeeksToItsValue) {
    smallLibrary();
    open();
    click("musicPlayAll");
    auto* seek = find<QSlider>("nowSeek");
    ASSERT_TRUE(seek->isEnabled());
    // Empties the record of backend calls made by Play all, so the last check sees the seek alone.
    backend->take();
    // A quarter of the way along a 3:00 track is 45 s. The tolerance of 8 s below allows for the
    // space the slider's handle and edges take from its width.
    const QPoint quarter(seek->width() / 4, seek->height() / 2);
    QTest::mousePress(seek, Qt::LeftButton, {}, quarter);
    // The drag value exists only between press and release. While it does, the clock shows it
    // instead of the playing position, and the backend has not been told yet.
    ASSERT_TRUE(screen->nowTab()->dragValue());
    const double dragged = *screen->nowTab()->dragValue();
    EXPECT_NEAR(dragged, 45.0, 8.0);
    EXPECT_EQ(text("nowPosition"), clockText(dragged)) << "the clock follows the drag";
    QTest::mouseRelease(seek, Qt::LeftButton, {}, quarter);
    EXPECT_FALSE(screen->nowTab()->dragValue());
    // Exactly one seek, sent on release, with the seconds rounded to whole milliseconds: 45.0
    // would give seek:45000.
    EXPECT_EQ(backend->take(), QStringList{QStringLiteral("seek:%1").arg(std::llround(dragged * 1000))});
}

TEST_F(MusicScreenTest, TheQueueTabListsReordersAndRemoves) {
    smallLibrary();
    open();
    click("musicPlayAll");
    backend->onPlaying();
    click("tabQueue");
    EXPECT_EQ(text("musicTitle"), QStringLiteral("Queue"));
    EXPECT_EQ(text("tabQueue"), QStringLiteral("Queue (3)"));
    EXPECT_TRUE(shown("queueClear"));
    EXPECT_FALSE(shown("musicAddFolder"));
    EXPECT_TRUE(shown("miniBar"));
    // Queue rows have their own key prefix, "q:", so they are not confused with the library's
    // "track:" rows.
    EXPECT_EQ(rowKeys("queueList"),
              (QStringList{"q:" + id("Music/a.mp3"), "q:" + id("Music/b.mp3"), "q:" + id("Music/Live/c.mp3")}));
    QAbstractItemModel* model = list("queueList")->model();
    // The current entry says Playing in place of its folder name, which the entries after it still
    // show.
    EXPECT_EQ(model->index(0, 0).data(kRowSubtitleRole).toString(), QStringLiteral("Playing"));
    EXPECT_EQ(model->index(1, 0).data(kRowSubtitleRole).toString(), QStringLiteral("Music"));
    EXPECT_EQ(model->index(2, 0).data(kRowButtonKeyRole).toString(), QStringLiteral("qRemove:2"));
    EXPECT_EQ(model->index(2, 0).data(kRowButtonTipRole).toString(), QStringLiteral("Remove from queue"));
    EXPECT_TRUE(model->index(0, 0).data(kRowCurrentRole).toBool());

    // Dragging the first entry by its handle below the second.
    QWidget* viewport = list("queueList")->viewport();
    // Queue a, b, c with a playing at index 0. After the drag it is b, a, c: the current index has
    // to move to 1 along with a, or b would be taken for the playing track.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowHandle("queueList", 0));
    QTest::mouseMove(viewport, rowCentre("queueList", 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre("queueList", 1));
    EXPECT_EQ(queueTitles(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(controller().currentTrack()->title, QStringLiteral("a")) << "the moved entry stays current";
    EXPECT_EQ(controller().index(), 1);
    EXPECT_TRUE(model->index(1, 0).data(kRowCurrentRole).toBool());

    // The last entry dragged to the top, past both.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowHandle("queueList", 2));
    // Aims 20 pixels above the middle of row 0, so the drop counts as before that row and not
    // after it. From b, a, c this gives c, b, a.
    QTest::mouseMove(viewport, rowCentre("queueList", 0) - QPoint(0, 20));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre("queueList", 0) - QPoint(0, 20));
    EXPECT_EQ(queueTitles(), (QStringList{"c", "b", "a"}));

    // Pressing the title rather than the handle drags nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre("queueList", 0));
    // The same movement as a drag, but started away from the handle, so the order must stay c, b,
    // a.
    QTest::mouseMove(viewport, rowCentre("queueList", 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre("queueList", 2));
    EXPECT_EQ(queueTitles(), (QStringList{"c", "b", "a"}));

    // A click on the title does play the entry. It stays at its place in the queue, so b is
    // current at index 1.
    clickAt("queueList", rowCentre("queueList", 1));
    EXPECT_EQ(controller().currentTrack()->title, QStringLiteral("b"));
    EXPECT_EQ(controller().index(), 1);

    // Removes c, which sits before the current entry; the count in the tab label follows.
    clickAt("queueList", rowButton("queueList", 0));
    EXPECT_EQ(queueTitles(), (QStringList{"b", "a"}));
    EXPECT_EQ(text("tabQueue"), QStringLiteral("Queue (2)"));
}

TEST_F(MusicScreenTest, ClearingAsksFirstAndSaysSo) {
    smallLibrary();
    open();
    // Queues the three playable tracks without playing them, so the counts below start from 3.
    click("musicAddAll");
    click("tabQueue");
    click("queueClear");
    ASSERT_TRUE(shown("queueClearDialog"));
    EXPECT_EQ(text("queueClearTitle"), QStringLiteral("Clear the queue?"));
    EXPECT_EQ(text("queueClearText"), QStringLiteral("The music stops. Your files are not touched."));
    EXPECT_EQ(text("queueClearCancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(text("queueClearConfirm"), QStringLiteral("Clear"));
    click("queueClearCancel");
    // The dialog is deleted later, not at once. Without this flush it would still be found here
    // and could be mistaken for the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(find("queueClearDialog"));
    EXPECT_EQ(controller().queueLength(), 3);

    // Opens a new dialog, as the first was destroyed on Cancel. Confirming empties the queue, and
    // the clear button gives way to the hint for an empty queue.
    click("queueClear");
    click("queueClearConfirm");
    EXPECT_EQ(controller().queueLength(), 0);
    EXPECT_EQ(snackText(), QStringLiteral("Queue cleared"));
    EXPECT_EQ(text("tabQueue"), QStringLiteral("Queue"));
    EXPECT_FALSE(shown("queueClear"));
    EXPECT_TRUE(shown("queueEmpty"));
    EXPECT_EQ(text("queueEmpty"), QStringLiteral("The queue is empty. Tap a song in Music, or press Play all."));
}

TEST_F(MusicScreenTest, ANewMessageReplacesTheSnackBarAndGetsItsOwnTwoSeconds) {
    smallLibrary();
    open();
    clickAt("musicList", rowButton("musicList", 1));
    EXPECT_TRUE(snackShown());
    EXPECT_EQ(snackText(), QStringLiteral("Added 1 to queue"));
    // The first message would end at 2000 ms. The second is shown at 1500 and so lasts until 3500:
    // it must be up at 2500 and gone at 3500. If the first timer still ran, it would hide the
    // second message 500 ms after it appeared.
    scheduler.advance(1500);
    clickAt("musicList", rowButton("musicList", 1));
    EXPECT_EQ(snackText(), QStringLiteral("Already in queue"));
    scheduler.advance(1000);
    EXPECT_TRUE(snackShown()) << "the first message's end does not hide the second";
    scheduler.advance(1000);
    EXPECT_FALSE(snackShown());
}

// The music state kept on disk, in a folder a test can take away.
class MusicScreenOnDiskTest : public MusicScreenTest {
protected:
    // Runs before SetUp(), so the session and the library are built on the disk store instead of
    // the in-memory one. tmp belongs to the base class and already exists by now.
    MusicScreenOnDiskTest() { store = openSettingsStore(appData()); }
    QString appData() const { return tmp.filePath("appdata"); }
};

TEST_F(MusicScreenOnDiskTest, AQueueThatCannotBeSavedIsSaidOnce) {
    smallLibrary();
    open();
    // Done after the scan and the opening, so the first save to fail is the one caused by the
    // click below.
    test::makeFolderUnwritable(appData());
    clickAt("musicList", rowButton("musicList", 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Could not save the music queue. Is the disk full or read-only?"))
        << "shown over the message of the edit whose save failed";
    // The track was queued in memory although the save failed, so the second click finds it there.
    // Its own message must show rather than the failure again.
    clickAt("musicList", rowButton("musicList", 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Already in queue")) << "not again while saving keeps failing";
}

TEST_F(MusicScreenTest, MessagesFromBeforeTheScreenOpenedAreNotShown) {
    smallLibrary();
    // Adding tracks makes the controller produce a message while no screen is there. The screen
    // must take up only messages that come after it opened.
    controller().addToQueue(library->tracks());
    open();
    EXPECT_FALSE(snackShown());
}

TEST_F(MusicScreenTest, TheMiniBarShowsTheTrackAndLeadsToNowPlaying) {
    smallLibrary();
    open();
    clickAt("musicList", rowCentre("musicList", 2));
    backend->onPlaying();
    ASSERT_TRUE(shown("miniBar"));
    EXPECT_EQ(tip("miniPlayPause"), QStringLiteral("Pause"));
    click("miniPlayPause");
    EXPECT_FALSE(controller().playing());
    EXPECT_EQ(tip("miniPlayPause"), QStringLiteral("Play"));
    // Sent to the bar itself, not to its play button, so it changes the tab. The button before it
    // paused the music without leaving the Music tab.
    QTest::mouseClick(find("miniBar"), Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(screen->tab(), MusicScreen::nowPlaying);
}

TEST_F(MusicScreenTest, TheMenuFlipsKeepMusicPlayingOverVideos) {
    open();
    auto* item = find<QAction>("keepOverVideos");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Keep music playing over videos"));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    // The menu need not be open: the action is found by name and triggered. The switch works in
    // both directions, from the action to the notifier here and from the notifier to the action at
    // the end.
    item->trigger();
    EXPECT_TRUE(keep.value());
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(keep.value());
    EXPECT_FALSE(item->isChecked());
    keep.setValue(true);
    EXPECT_TRUE(item->isChecked()) << "the screen follows the setting";
}

TEST_F(MusicScreenTest, TheFoldersSheetTakesFoldersOffAndAddsOthers) {
    musicFile("Music/a.mp3");
    musicFile("More/b.mp3");
    scanFolders({tmp.filePath("Music"), tmp.filePath("More")});
    open();
    click("musicFolders");
    ASSERT_TRUE(shown("musicFoldersSheet"));
    EXPECT_EQ(text("foldersHeading"), QStringLiteral("Music folders"));
    // Row and button keys in the sheet contain the full folder path, which keeps two folders apart
    // even when their last names are equal.
    const QString removeMore = QStringLiteral("folderRemove:") + tmp.filePath("More");
    EXPECT_EQ(tip(removeMore), QStringLiteral("Take off the list (files are not touched)"));
    EXPECT_TRUE(find("folderRow:" + tmp.filePath("Music")));
    click(removeMore);
    EXPECT_EQ(library->folders(), QStringList{tmp.filePath("Music")});
    // Taking a folder off starts a new scan. The list is compared after it ends, and the removed
    // row is gone from the sheet only after the deferred delete below.
    ASSERT_TRUE(test::waitUntil([&] { return !library->scanning(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(find("folderRow:" + tmp.filePath("More")));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("More/b.mp3"))) << "files are not touched";
    EXPECT_EQ(rowKeys("musicList"), (QStringList{"folder:Music", "track:" + id("Music/a.mp3")}));

    // The picker is cancelled, so the sheet's closing cannot come from a folder being added.
    pickAnswer.reset();
    click("foldersAdd");
    EXPECT_EQ(picks, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(find("musicFoldersSheet")) << "the sheet closes before the picker";
}

TEST_F(MusicScreenTest, NothingPlayingWithoutACurrentTrack) {
    open();
    // The tab can be opened with an empty queue. It then shows a placeholder, and the header
    // buttons that belong to the other two tabs stay hidden.
    click("tabNow");
    EXPECT_EQ(text("musicTitle"), QStringLiteral("Now playing"));
    EXPECT_TRUE(shown("nowNothing"));
    EXPECT_EQ(text("nowNothing"), QStringLiteral("Nothing playing"));
    EXPECT_FALSE(shown("musicAddFolder"));
    EXPECT_FALSE(shown("queueClear"));
}

TEST_F(MusicScreenTest, TheCoverShowsTheTracksPictureOrThePlaceholder) {
    smallLibrary();
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(200, 80, 40));
    // The scan is over by now, so the picture has to be found without a rescan. It lies beside a
    // and b, not in Live.
    ASSERT_TRUE(picture.save(tmp.filePath("Music/cover.png")));
    open();
    click("musicPlayAll");
    auto* cover = find<MusicCoverView>("nowArt");
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return cover->showsPicture(); }));

    // A track of the sub-folder has no picture: the placeholder.
    click("nowNext");
    // Twice from a leads past b to c, as Play all queued them in order and shuffle is off.
    click("nowNext");
    EXPECT_EQ(text("nowTitle"), QStringLiteral("c"));
    // Covers load in the background, so the old picture may stay for a moment. The wait ends when
    // the view draws none, the session knows of none for this track and the view holds none.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !cover->showsPicture() && !session->artFor(*controller().currentTrack()) && !cover->art();
    }));
}

TEST_F(MusicScreenTest, ClosingTheScreenLeavesThePlayerPlaying) {
    smallLibrary();
    open();
    click("musicPlayAll");
    backend->onPlaying();
    bool asked = false;
    // The screen only asks to be closed; whoever owns it destroys it, here closeScreen().
    QObject::connect(screen.get(), &MusicScreen::closeRequested, [&] { asked = true; });
    click("musicBack");
    EXPECT_TRUE(asked);
    closeScreen();
    EXPECT_TRUE(controller().playing());
    scheduler.advance(2000);  // the screen's timers are gone with it
    // The controller outlives the screen. Changing tracks now would expose a listener that the
    // destroyed screen had left behind.
    controller().next();
}

}  // namespace
}  // namespace tovalin
