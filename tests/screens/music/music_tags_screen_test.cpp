// The library tab with tagged files: what the rows say, the filter field and
// playing from a filtered list; and the volume levelling menu.

#include "music_screen_fixture.h"

#include "screens/music/music_library_tab.h"
#include "screens/music/music_row_delegate.h"
#include "src/music/mpv_audio_backend.h"
#include "src/music/queue_controller.h"
#include "support/media_maker.h"
#include "support/test_support.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace tovalin {
namespace {

// Makes real audio files with ffmpeg, scans them and reads the results back through the list model
// and the controller. The expected orders in the tests rest on the four files of library4.
class MusicTagsScreenTest : public test::MusicScreenFixture {
protected:
    // A skip raised here keeps the test body from running, while TearDown still runs. The base
    // fixture is therefore set up first, so that there is something complete to take down.
    void SetUp() override {
        MusicScreenFixture::SetUp();
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
    }
    // Writes a tone of a tenth of a second to a path under the temporary folder, making the folder
    // first since ffmpeg does not. The tags are "key=value" strings, and an empty list leaves the
    // file untagged.
    void tagged(const QString& relative, const QStringList& tags) {
        const QString path = tmp.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QStringList args{"-f", "lavfi", "-i", "sine=duration=0.1"};
        for (const QString& t : tags) args << QStringLiteral("-metadata") << t;
        ASSERT_TRUE(test::ffmpeg(QFileInfo(path).path(), QFileInfo(path).fileName(), args));
    }
    // Music/01.flac … 04.flac: three tagged, one not.
    void library4() {
        // The artist's "Zoë" and the title "Zoetrope" overlap on purpose: a search for "zoe" has
        // to find one track by its artist and another by its title.
        tagged("Music/01.flac", {"title=Ångström", "artist=Zoë Keating", "album=Into the Trees"});
        tagged("Music/02.flac", {"title=Hello", "artist=Adele", "album=25"});
        tagged("Music/03.flac", {"title=Zoetrope", "artist=Other", "album=Spins"});
        tagged("Music/04 zoom.flac", {});
        scanFolders({tmp.filePath("Music")});
    }
    // Reads the titles in row order, leaving out header rows, so the result can be compared with a
    // plain list of tracks. Row numbers used elsewhere do count the headers.
    QStringList shownTitles() const {
        QStringList out;
        QAbstractItemModel* m = list("musicList")->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (!m->index(r, 0).data(kRowHeaderRole).toBool()) out << m->index(r, 0).data(Qt::DisplayRole).toString();
        }
        return out;
    }
    // Asks the controller and not the queue tab, so it gives the real queue whichever tab is open.
    QStringList queueTitles() const {
        QStringList out;
        for (const MusicTrack& t : controller().queue()) out << t.title;
        return out;
    }
    QLineEdit* filter() const { return find<QLineEdit>("musicFilter"); }
};

TEST_F(MusicTagsScreenTest, RowsShowTitleThenArtistAndAlbum) {
    library4();
    open();
    QAbstractItemModel* m = list("musicList")->model();
    // Row 0 is a header, so the first track is in row 1 and the untagged fourth one in row 4.
    const struct {
        int row;
        const char* title;
        const char* subtitle;
    } rows[] = {
        {1, "Ångström", "Zoë Keating · Into the Trees"},
        {2, "Hello", "Adele · 25"},
        {4, "04 zoom", ""},  // untagged: its file name, no second line
    };
    for (const auto& r : rows) {
        // Adds the title to any failure message, which otherwise would not tell which entry of the
        // table failed.
        SCOPED_TRACE(r.title);
        EXPECT_EQ(m->index(r.row, 0).data(Qt::DisplayRole).toString(), QString::fromUtf8(r.title));
        EXPECT_EQ(m->index(r.row, 0).data(kRowSubtitleRole).toString(), QString::fromUtf8(r.subtitle));
    }
    click("musicPlayAll");
    EXPECT_EQ(text("nowTitle"), QStringLiteral("Ångström"));
    EXPECT_EQ(text("nowAlbum"), QStringLiteral("Zoë Keating  ·  Into the Trees"));
    click("tabQueue");
    QAbstractItemModel* q = list("queueList")->model();
    // The queue list has no header here: row 1 is the second track and row 3 the untagged fourth,
    // one less than in the library list.
    EXPECT_EQ(q->index(1, 0).data(kRowSubtitleRole).toString(), QStringLiteral("Adele · 25"));
    EXPECT_EQ(q->index(3, 0).data(kRowSubtitleRole).toString(), QStringLiteral("Music")) << "untagged: its folder";
}

TEST_F(MusicTagsScreenTest, FilterMatchesTagsAndFileNamesIgnoringCaseAndAccents) {
    library4();
    open();
    ASSERT_NE(filter(), nullptr);
    // The words of a search may match in different places: "spins zoe" finds Zoetrope by its album
    // and its title. An empty text brings back all four tracks.
    const struct {
        const char* typed;
        QStringList titles;
    } cases[] = {
        {"zoe", {"Ångström", "Zoetrope"}},  // an artist, a title
        {"zoom", {"04 zoom"}},              // a file name
        {"ZOË KEAT", {"Ångström"}},
        {"angstrom", {"Ångström"}},
        {"25", {"Hello"}},  // album
        {"spins zoe", {"Zoetrope"}},  // every word, anywhere
        {"04 zoom", {"04 zoom"}},
        {"nothing like this", {}},
        {"", {"Ångström", "Hello", "Zoetrope", "04 zoom"}},
    };
    // Each text replaces the last one in the same field, so going from "nothing like this" to ""
    // also checks that the list fills up again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        filter()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(shownTitles(), c.titles);
        // The notice has to appear exactly when the list is empty, so it is checked in both
        // directions.
        EXPECT_EQ(shown("musicNoMatch"), c.titles.isEmpty());
    }
}

TEST_F(MusicTagsScreenTest, KeysReachTheFilterAndEscapeClearsIt) {
    library4();
    open();
    list("musicList")->setFocus();
    // The keys are sent to the list, not to the field, and must still end up as the filter's text.
    QTest::keyClicks(list("musicList"), "hel");
    EXPECT_EQ(filter()->text(), QStringLiteral("hel")) << "typing in the list starts a filter";
    EXPECT_EQ(shownTitles(), QStringList{"Hello"});
    // Escape goes to the field itself, and one press has to clear the text without being passed on
    // to the screen.
    QTest::keyClick(filter(), Qt::Key_Escape);
    EXPECT_TRUE(filter()->text().isEmpty());
    EXPECT_EQ(shownTitles().size(), 4);
    EXPECT_TRUE(screen->isVisible()) << "the Escape that clears the filter does not close the screen";

    list("musicList")->setFocus();
    QTest::keyClick(list("musicList"), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(filter()->hasFocus());
}

TEST_F(MusicTagsScreenTest, PlayingFromAFilteredListQueuesTheShownTracksInOrder) {
    library4();
    open();
    filter()->setText(QStringLiteral("zo"));
    // An ASSERT, because the click below picks its track by row number and would mean nothing with
    // other rows. "zo" finds Ångström by its artist, Zoetrope by its title and the last by its
    // file name.
    ASSERT_EQ(shownTitles(), (QStringList{"Ångström", "Zoetrope", "04 zoom"}));
    EXPECT_EQ(text("musicPlayAll"), QStringLiteral("Play all (3)"));
    // Rows are counted with the header at 0, so row 2 is the second shown track.
    clickAt("musicList", rowCentre("musicList", 2));  // Zoetrope
    // The whole shown list is queued, including the track above the clicked one, and Hello, which
    // the filter hides, stays out.
    EXPECT_EQ(queueTitles(), (QStringList{"Ångström", "Zoetrope", "04 zoom"}));
    ASSERT_TRUE(controller().currentTrack());
    EXPECT_EQ(controller().currentTrack()->title, QStringLiteral("Zoetrope"));
    // The playing track's row is marked in a filtered list, wherever the
    // filter puts it.
    const auto marked = [&] {
        QStringList out;
        QAbstractItemModel* m = list("musicList")->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, 0).data(kRowLeadingAccentRole).toBool())
                out << m->index(r, 0).data(Qt::DisplayRole).toString();
        }
        return out;
    };
    EXPECT_EQ(marked(), QStringList{"Zoetrope"});
    filter()->setText(QStringLiteral("spins"));
    EXPECT_EQ(marked(), QStringList{"Zoetrope"});
    filter()->setText(QStringLiteral("hel"));
    // The playing track is hidden by "hel", and no other row may take over its mark. Clearing the
    // filter brings the mark back.
    EXPECT_EQ(marked(), QStringList{});
    filter()->clear();
    EXPECT_EQ(marked(), QStringList{"Zoetrope"});

    filter()->setText(QStringLiteral("hello"));
    click("musicPlayAll");
    // Play all replaces the three queued tracks with the one now shown and does not add to them.
    EXPECT_EQ(queueTitles(), QStringList{"Hello"});
}

TEST_F(MusicTagsScreenTest, VolumeLevellingIsChosenInTheMenuAndRemembered) {
    open();
    const char* keys[] = {"levellingOff", "levellingTrack", "levellingAlbum"};
    for (const char* key : keys) ASSERT_NE(find<QAction>(key), nullptr) << key;
    EXPECT_TRUE(find<QAction>("levellingOff")->isChecked());
    find<QAction>("levellingAlbum")->trigger();
    EXPECT_EQ(session->levelling(), Levelling::album);
    EXPECT_TRUE(find<QAction>("levellingAlbum")->isChecked());
    // The three choices exclude each other: choosing one has to uncheck the one before.
    EXPECT_FALSE(find<QAction>("levellingOff")->isChecked());

    // The next start reads it back.
    MusicSession::Options o;
    // The new session is given the fixture's store, which is the only link through which it can
    // learn the choice.
    o.store = store.get();
    o.scheduler = &scheduler;
    o.systemMedia = [](SystemMediaHandlers, Scheduler&) { return std::make_unique<NoSystemMedia>(); };
    // A real backend of this type is handed over, which is what makes the cast in the last check
    // valid.
    o.backend = std::make_unique<MpvAudioBackend>(scheduler);
    // The options own the backend, so they have to be moved into the session.
    const auto next = MusicSession::start(std::move(o));
    EXPECT_EQ(next->levelling(), Levelling::album);
    // Remembering the choice is not enough: it must also have been passed on to the backend.
    EXPECT_EQ(static_cast<MpvAudioBackend&>(next->backend()).levelling(), Levelling::album);
}

}  // namespace
}  // namespace tovalin
