// The scan's tag pass and its index: what rows show, what a rescan reads,
// and a broken index.

#include "src/music/music_index.h"
#include "src/music/music_scan.h"
#include "src/music/music_tagging.h"

#include "support/media_maker.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Each test gets its own temporary folder with a Music tree and, beside it, a path for an index
// that does not exist yet. The first scan of a test therefore has nothing to reuse.
class MusicTaggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp also keeps the test body from running, so the tests
        // need no check of their own.
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
        ASSERT_TRUE(_tmp.isValid());
        music = _tmp.filePath(QStringLiteral("Music"));
        index = _tmp.filePath(QStringLiteral("data/music-index.db"));
        QDir().mkpath(music + QStringLiteral("/Album"));
    }
    // A short FLAC in Music/Album with the given metadata pairs.
    QString make(const QString& name, const QStringList& tags, qint64 mtimeMs = 1700000000000,
                 const QString& folder = QStringLiteral("Album")) {
        // Every file starts from the same short sine tone, so two versions of a file differ in
        // size only through their tags.
        QStringList args{"-f", "lavfi", "-i", "sine=duration=0.2"};
        for (const QString& t : tags) args << QStringLiteral("-metadata") << t;
        QDir().mkpath(music + QLatin1Char('/') + folder);
        const auto path = test::ffmpeg(music + QLatin1Char('/') + folder, name, args);
        EXPECT_TRUE(path);
        QFile f(*path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set by hand because a rewritten file would otherwise get the current one. A
        // test can then change the size alone or the time alone. setFileTime needs the file to be
        // open.
        EXPECT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs, Qt::UTC), QFileDevice::FileModificationTime));
        return *path;
    }
    // No previous scan is handed over here, so whatever this pass reuses comes from the index. The
    // pass fills in the tracks in place, which is why the pair is built only after it.
    std::pair<MusicTracks, TagPass> scan() {
        MusicTracks tracks = scanMusicFoldersSync({music});
        const TagPass pass = tagMusicTracks(tracks, index);
        return {tracks, pass};
    }
    QTemporaryDir _tmp;
    QString music, index;
};

TEST_F(MusicTaggingTest, TagsReplaceTheFileTextsOnlyWhereTheyAreSet) {
    // The names tell three orders apart: plain text order would put "10 b" before "2 a", and title
    // order would put Alpha before Zeta, while natural order gives 2, 3, 4, 10.
    make(QStringLiteral("10 b.flac"), {"title=Alpha", "artist=Ann", "album=First"});
    make(QStringLiteral("2 a.flac"), {"title=Zeta", "artist=Bob"});
    make(QStringLiteral("3 c.flac"), {"album=Only Album"});
    make(QStringLiteral("4 d.flac"), {});
    const auto [tracks, pass] = scan();
    ASSERT_EQ(tracks.size(), 4);
    // The album falls back to the folder name, but tagLine leaves that fallback out: "2 a.flac"
    // shows the album "Album" and yet only "Bob" in its tag line.
    struct Row {
        const char* file;
        const char* title;
        const char* artist;
        const char* album;
        const char* tagLine;
    };
    // Natural file-name order stays, whatever the titles say.
    const Row expect[] = {
        {"2 a.flac", "Zeta", "Bob", "Album", "Bob"},
        {"3 c.flac", "3 c", "", "Only Album", "Only Album"},
        {"4 d.flac", "4 d", "", "Album", ""},  // untagged: today's texts
        {"10 b.flac", "Alpha", "Ann", "First", "Ann \u00b7 First"},
    };
    for (int i = 0; i < 4; ++i) {
        const Row& r = expect[i];
        SCOPED_TRACE(r.file);
        EXPECT_TRUE(tracks[i].path.endsWith(QString::fromUtf8(r.file)));
        EXPECT_EQ(tracks[i].title, QString::fromUtf8(r.title));
        EXPECT_EQ(tracks[i].artist, QString::fromUtf8(r.artist));
        EXPECT_EQ(tracks[i].album, QString::fromUtf8(r.album));
        EXPECT_EQ(tracks[i].tagLine(), QString::fromUtf8(r.tagLine));
    }
    // Files without the usual tags count as read too.
    EXPECT_EQ(pass.read, 4);
}

TEST_F(MusicTaggingTest, RescanReadsOnlyChangedFilesAndForgetsGoneOnes) {
    const QString a = make(QStringLiteral("a.flac"), {"title=One"});
    make(QStringLiteral("b.flac"), {"title=Two"});
    const QString c = make(QStringLiteral("c.flac"), {"title=Three"});
    EXPECT_EQ(scan().second.read, 3);

    // The second scan finds size and time unchanged for all three files, so it takes their tags
    // from the index.
    const auto [again, unchanged] = scan();
    EXPECT_EQ(unchanged.read, 0);
    EXPECT_EQ(unchanged.reused, 3);
    EXPECT_EQ(again[0].title, QStringLiteral("One"));

    // Retagged with the same modification time but another size, and one gone.
    make(QStringLiteral("a.flac"), {"title=One, longer title now"});
    ASSERT_TRUE(QFile::remove(c));
    const auto [changed, pass] = scan();
    // a.flac is read for its new size, b.flac is reused, and c.flac, now gone, counts as neither.
    EXPECT_EQ(pass.read, 1);
    EXPECT_EQ(pass.reused, 1);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0].title, QStringLiteral("One, longer title now"));

    // Same size, newer time.
    make(QStringLiteral("b.flac"), {"title=Owt"}, 1700000009000);
    const auto [touched, pass2] = scan();
    EXPECT_EQ(pass2.read, 1);
    // "Owt" is as long as "Two", so the size gives nothing away and only the time, nine seconds
    // later, tells that the file changed.
    EXPECT_EQ(touched[1].title, QStringLiteral("Owt"));

    auto opened = MusicIndex::open(index);
    ASSERT_TRUE(opened);
    const auto rows = opened->load();
    ASSERT_TRUE(rows);
    // The removed file must have lost its row as well. Sets are compared because the order of the
    // rows does not matter.
    EXPECT_EQ(QSet<QString>(rows->keyBegin(), rows->keyEnd()), (QSet<QString>{a, touched[1].path}));
}

TEST_F(MusicTaggingTest, RescanInSessionUsesThePreviousScanAndTouchesTheIndexOnlyForChanges) {
    const QString a = make(QStringLiteral("a.flac"), {"title=One"});
    const QString b = make(QStringLiteral("b.flac"), {"title=Two"});
    const QString c = make(QStringLiteral("c.flac"), {"title=Three"});
    const auto [first, pass0] = scan();
    ASSERT_EQ(pass0.read, 3);

    // Unchanged: nothing parsed, and the index not even opened (with it
    // gone, it is not made again).
    const QString kept = index + QStringLiteral(".kept");
    // Moving the index away turns "not opened" into something a test can see: opening it would
    // make the file again.
    ASSERT_TRUE(QFile::rename(index, kept));
    MusicTracks same = scanMusicFoldersSync({music});
    const TagPass unchanged = tagMusicTracks(same, index, first);
    EXPECT_EQ(unchanged.read, 0);
    EXPECT_EQ(unchanged.reused, 3);
    EXPECT_FALSE(unchanged.wrote);
    EXPECT_FALSE(QFile::exists(index));
    // Whole tracks are compared, so the tags must have come over from the previous scan as well as
    // the paths.
    EXPECT_EQ(same, first);
    // The second half needs the stored rows back, since b.flac will be known only from there.
    ASSERT_TRUE(QFile::rename(kept, index));

    // One retagged, one removed, and one the previous scan did not list (its
    // folder added since) that the index knows unchanged.
    make(QStringLiteral("a.flac"), {"title=One, longer title now"});
    ASSERT_TRUE(QFile::remove(c));
    MusicTracks previous = first;
    // Takes b.flac out of the previous list, which leaves a.flac with its old size and the deleted
    // c.flac. So a.flac must be read, b.flac must come from the index, and the row of c.flac must
    // go.
    previous.removeAt(1);
    MusicTracks tracks = scanMusicFoldersSync({music});
    const TagPass pass = tagMusicTracks(tracks, index, previous);
    EXPECT_EQ(pass.read, 1);
    EXPECT_EQ(pass.reused, 1);
    EXPECT_TRUE(pass.wrote);
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[0].title, QStringLiteral("One, longer title now"));
    EXPECT_EQ(tracks[1].title, QStringLiteral("Two"));

    auto opened = MusicIndex::open(index);
    ASSERT_TRUE(opened);
    const auto rows = opened->load();
    ASSERT_TRUE(rows);
    EXPECT_EQ(QSet<QString>(rows->keyBegin(), rows->keyEnd()), (QSet<QString>{a, b}));
    EXPECT_EQ(rows->value(a).tags.title, QStringLiteral("One, longer title now"));
}

TEST_F(MusicTaggingTest, RescanCarriesUnchangedFoldersWithTheirTagsAndReadsAChangedFile) {
    make(QStringLiteral("a.flac"), {"title=One"});
    make(QStringLiteral("b.flac"), {"title=Two"});
    // The second folder sorts after Album, so c.flac stands at position 2 in the lists below.
    make(QStringLiteral("c.flac"), {"title=Three", "artist=Cee"}, 1700000000000, QStringLiteral("Other"));
    // Handing over an empty previous scan picks the overload that returns a MusicScan, whose
    // carried runs the tag pass takes later.
    MusicScan first = scanMusicFoldersSync({music}, MusicScan{});
    ASSERT_EQ(tagMusicTracks(first.tracks, index).read, 3);

    // Unchanged: the previous list itself, and the index not even opened.
    const QString kept = index + QStringLiteral(".kept");
    ASSERT_TRUE(QFile::rename(index, kept));
    MusicScan same = scanMusicFoldersSync({music}, first);
    const TagPass unchanged = tagMusicTracks(same.tracks, index, first.tracks, same.carried);
    EXPECT_EQ(unchanged.read, 0);
    EXPECT_EQ(unchanged.reused, 3);
    EXPECT_FALSE(unchanged.wrote);
    EXPECT_FALSE(QFile::exists(index));
    // Sharing is stricter than equality: a write access that detached the list would fail here
    // even if it left each value as it was.
    EXPECT_TRUE(same.tracks.isSharedWith(first.tracks));
    ASSERT_TRUE(QFile::rename(kept, index));

    // Retagged to the same length with a newer time: its folder is listed
    // anew and the file read again; the other folder comes with its tags.
    const QString b = make(QStringLiteral("b.flac"), {"title=Owt"}, 1700000009000);
    // Guards the premise of this step. If the sizes differed, the file would be read again for its
    // size and the newer time would go untested.
    ASSERT_EQ(QFileInfo(b).size(), first.tracks[1].size);
    MusicScan next = scanMusicFoldersSync({music}, same);
    const TagPass pass = tagMusicTracks(next.tracks, index, same.tracks, next.carried);
    EXPECT_EQ(pass.read, 1);
    // Two different ways lead to this count: a.flac was listed anew but matches the previous scan,
    // and c.flac came over with its whole folder.
    EXPECT_EQ(pass.reused, 2);
    // One run of a single track, c.flac, which is at position 2 in the old list and in the new
    // one.
    EXPECT_EQ(next.carried, (std::vector<CarriedRun>{{2, 2, 1}}));
    ASSERT_EQ(next.tracks.size(), 3);
    EXPECT_EQ(next.tracks[0].title, QStringLiteral("One"));
    EXPECT_EQ(next.tracks[1].title, QStringLiteral("Owt"));
    EXPECT_EQ(next.tracks[2].title, QStringLiteral("Three"));
    EXPECT_EQ(next.tracks[2].artist, QStringLiteral("Cee"));
    auto opened = MusicIndex::open(index);
    ASSERT_TRUE(opened);
    const auto rows = opened->load();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->value(b).tags.title, QStringLiteral("Owt"));
}

TEST_F(MusicTaggingTest, BrokenOrUnusableIndexStillTagsTheScan) {
    make(QStringLiteral("a.flac"), {"title=One"});
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        bool movedAside;
    };
    // The cases run in this order in one temporary folder, each breaking the index just before its
    // own scan.
    const std::vector<Case> cases = {
        {"not a database", [&] { test::writeFile(index, QByteArray(8192, '\x13')); }, true},
        {"its folder cannot be made", [&] { test::makeFolderUnwritable(_tmp.filePath(QStringLiteral("data"))); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        const auto [tracks, pass] = scan();
        ASSERT_EQ(tracks.size(), 1);
        EXPECT_EQ(tracks[0].title, QStringLiteral("One"));
        // With no usable index there is nothing to reuse, so the file itself is read and the title
        // still arrives.
        EXPECT_EQ(pass.read, 1);
        const QStringList aside =
            QDir(_tmp.filePath(QStringLiteral("data"))).entryList({QStringLiteral("music-index.db.broken-*")});
        EXPECT_EQ(!aside.isEmpty(), c.movedAside);
        if (c.movedAside) {
            // Only where the broken file was moved aside can a new index take its place, so only
            // there is a second scan expected to reuse the row.
            EXPECT_EQ(scan().second.reused, 1) << "the fresh index serves the next scan";
        }
    }
}

}  // namespace
}  // namespace tovalin
