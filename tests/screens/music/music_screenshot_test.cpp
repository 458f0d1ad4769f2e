// Renders the music screen's states offscreen. With TVL_SCREENSHOT_DIR set,
// each state is also saved there as a PNG for a person to look at.
#include "music_screen_fixture.h"

#include "support/fake_audio_backend.h"
#include "screens/music/music_cover_view.h"
#include "screens/music/music_overlay.h"
#include "src/music/queue_controller.h"
#include "screens/screenshot_support.h"
#include "support/test_support.h"

#include "support/media_maker.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <optional>

namespace tovalin {
namespace {

using namespace std::chrono_literals;

// The optional look brackets the base fixture's own set-up and tear-down. It exists before the
// base builds anything and goes away only after the base has taken everything down, so no shot is
// drawn without it.
class MusicScreenshotTest : public test::MusicScreenFixture {
protected:
    // The look has to come first, because whatever the base fixture sets up should already be
    // styled by it.
    void SetUp() override {
        _look.emplace();
        test::MusicScreenFixture::SetUp();
    }
    // The reverse order of SetUp: the base fixture lets go of its objects while the look is still
    // in place.
    void TearDown() override {
        test::MusicScreenFixture::TearDown();
        _look.reset();
    }

    // The image is returned as well as named, so a test can compare sizes and pixels between
    // states.
    QImage shot(const QString& name) { return test::screenshot(screen.get(), name); }

    // Writes the files, draws the cover and scans the folders, so the screen has rows as soon as
    // this returns. It returns void because gtest's ASSERT macros need that.
    void makeLibrary() {
        const QStringList names = {"Kind of Blue/01 So What.mp3", "Kind of Blue/02 Freddie Freeloader.mp3",
                                   "Kind of Blue/03 Blue in Green.mp3", "Kind of Blue/04 All Blues.mp3",
                                   "Kind of Blue/05 Flamenco Sketches.mp3",
                                   "Live at the Village/01 A very long title that surely does not fit on one line of "
                                   "the list at all.flac",
                                   "Live at the Village/02 Encore.ogg", "Live at the Village/Bonus/01 Rehearsal.mp3",
                                   "Singles/Afternoon.m4a", "Singles/Broken download.mp3", "Singles/Evening.m4a"};
        // The name holding "Broken" becomes an empty file and the others get 16 filler bytes.
        // Nothing here writes tags, so the names carry the text to be listed.
        for (const QString& n : names)
            musicFile("Music/" + n, n.contains("Broken") ? QByteArray() : QByteArray(16, '\xFB'));
        // A cover beside the first album: a dusk gradient with a sun.
        QImage cover(600, 600, QImage::Format_RGB32);
        QPainter p(&cover);
        QLinearGradient sky(0, 0, 0, 600);
        sky.setColorAt(0, QColor(30, 40, 90));
        sky.setColorAt(1, QColor(230, 120, 70));
        p.fillRect(cover.rect(), sky);
        p.setBrush(QColor(250, 210, 120));
        p.setPen(Qt::NoPen);
        // The sun's centre lies 80 pixels below the picture's middle and it reaches from y 270 to
        // 490. The now-playing check samples a point inside that range.
        p.drawEllipse(QPointF(300, 380), 110, 110);
        // The painter must finish before the image is saved, as it still holds the image until
        // then.
        p.end();
        ASSERT_TRUE(cover.save(tmp.filePath("Music/Kind of Blue/cover.jpg")));
        // The second folder is one this helper puts nothing in, so the folders sheet has more than
        // one entry to draw.
        scanFolders({tmp.filePath("Music"), tmp.filePath("Elsewhere/Podcasts")});
    }

    // Optional so that SetUp and TearDown decide its lifetime, not the fixture's constructor and
    // destructor.
    std::optional<test::AppLook> _look;
};

// One screen goes through all the states in turn, so each shot builds on the tab, queue and
// position left by the steps before it.
TEST_F(MusicScreenshotTest, TheThreeTabsTheFoldersSheetAndTheClearDialog) {
    open();
    const QImage empty = shot(QStringLiteral("music-0-first-folder"));
    // The image is measured in device pixels: at a ratio of 2 it would have to be 2560 by 1440.
    EXPECT_EQ(empty.size(), QSize(1280, 720) * empty.devicePixelRatio());

    makeLibrary();
    controller().playAll(library->tracks());
    controller().next();
    // No sound is played. The test reports the start and the position, 83 seconds in, through the
    // fake backend.
    backend->onPlaying();
    backend->setPosition(83s);
    screen->selectTab(MusicScreen::music);
    const QImage music = shot(QStringLiteral("music-1-library"));
    EXPECT_EQ(music.size(), empty.size());
    EXPECT_NE(music, empty);

    screen->selectTab(MusicScreen::queue);
    shot(QStringLiteral("music-2-queue"));

    controller().previous();
    controller().previous();
    backend->onPlaying();
    backend->setPosition(83s);
    screen->selectTab(MusicScreen::nowPlaying);
    auto* cover = find<MusicCoverView>("nowArt");
    // The picture arrives some time after the tab is chosen, and a shot taken sooner could show
    // the placeholder.
    ASSERT_TRUE(test::waitUntil([&] { return cover->showsPicture(); }));
    // Moves the fake clock on by one refresh period, so the screen can pick up the new position
    // before the shot.
    scheduler.advance(MusicScreen::kRefreshMs);
    const QImage now = shot(QStringLiteral("music-3-now-playing"));
    // The cover's middle shows the picture's sun, not the placeholder.
    const QPoint middle = cover->mapTo(screen.get(), cover->rect().center() + QPoint(0, cover->height() / 8));
    // Widget coordinates are scaled to image pixels. On the 600 pixel cover the point is y 375,
    // where the sun is (250, 210, 120) but the sky behind it about (155, 90, 57), so the limits of
    // 200 and 150 tell them apart.
    const QColor sun = now.pixelColor(middle * now.devicePixelRatio());
    EXPECT_GT(sun.red(), 200);
    EXPECT_GT(sun.green(), 150);

    screen->selectTab(MusicScreen::music);
    screen->openFoldersSheet();
    shot(QStringLiteral("music-4-folders-sheet"));
    QWidget* sheet = find("musicFoldersSheet");
    ASSERT_NE(sheet, nullptr);
    static_cast<MusicOverlay*>(sheet)->dismiss();
    // Runs pending deleteLater calls now, since no event loop is there to do it, and a dismissed
    // sheet must not linger into the next shot.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    screen->selectTab(MusicScreen::queue);
    screen->openClearDialog();
    const QImage dialog = shot(QStringLiteral("music-5-clear-dialog"));
    EXPECT_EQ(dialog.size(), empty.size()) << "no state makes the screen grow";
    EXPECT_TRUE(shown("queueClearDialog"));
}

// Tagged files (made with ffmpeg) listed by title with "artist · album"
// below, an untagged one by its file name, and the filter narrowing them.
TEST_F(MusicScreenshotTest, TheLibraryWithTagsAndTheFilterInUse) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
    const struct {
        const char* file;
        QStringList tags;
    } files[] = {
        {"Jazz/01.flac", {"title=So What", "artist=Miles Davis", "album=Kind of Blue"}},
        {"Jazz/02.flac", {"title=Blue in Green", "artist=Miles Davis", "album=Kind of Blue"}},
        {"Jazz/03.flac", {"title=Blue Monk", "artist=Thelonious Monk", "album=Monk's Dream"}},
        {"Jazz/04.flac", {"title=Naïma", "artist=John Coltrane", "album=Giant Steps"}},
        {"Mixed/Blue sky demo.flac", {}},
        {"Mixed/05.opus", {"title=Bluë Rondo à la Turk", "artist=Dave Brubeck", "album=Time Out"}},
    };
    for (const auto& f : files) {
        const QString path = tmp.filePath(QStringLiteral("Music/") + QString::fromUtf8(f.file));
        QDir().mkpath(QFileInfo(path).path());
        QStringList args{"-f", "lavfi", "-i", "sine=duration=0.1"};
        // Each tag becomes two arguments, such as -metadata and "title=So What". The file with an
        // empty list gets none and stays untagged.
        for (const QString& t : f.tags) args << QStringLiteral("-metadata") << t;
        ASSERT_TRUE(test::ffmpeg(QFileInfo(path).path(), QFileInfo(path).fileName(), args));
    }
    scanFolders({tmp.filePath("Music")});
    open();
    const QImage all = shot(QStringLiteral("music-6-library-tags"));
    auto* filter = find<QLineEdit>("musicFilter");
    ASSERT_NE(filter, nullptr);
    // Of the six files only "Naïma" has the word nowhere, which leaves five. "Bluë Rondo" counts
    // because accents are ignored.
    filter->setText(QStringLiteral("blue"));
    const QImage filtered = shot(QStringLiteral("music-7-library-filter"));
    EXPECT_NE(filtered, all);
    // The album "Kind of Blue", two titles, a file name and an accented title.
    EXPECT_EQ(text("musicPlayAll"), QStringLiteral("Play all (5)"));
}

}  // namespace
}  // namespace tovalin
