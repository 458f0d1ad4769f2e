/*
 * Checks the folder scan and the library built on it against real file trees in a temporary
 * folder. The first half calls `scanMusicFoldersSync` directly and compares relative paths in
 * order, so sorting is tested along with filtering, links and duplicates. The second half drives
 * MusicLibrary over a memory store, waits for the future of each scan, and reads the scan
 * generation to tell whether a new scan was started. Several trees hold names that differ only in
 * case or contain a backslash, so they need a case-sensitive file system.
 */
#include "src/music/music_library.h"
#include "src/music/music_scan.h"
#include "src/platform/key_value_store.h"
#include "music_folder_fixture.h"
#include "support/test_support.h"


#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tovalin {
namespace {

QStringList relativePaths(const MusicTracks& tracks) {
    QStringList out;
    for (const MusicTrack& t : tracks) out << t.relativePath;
    return out;
}

class MusicTree : public test::MusicFolderFixture {};

// A folder's own files come before its subfolders, numbers compare by value (2 before 10) and case
// is ignored (empty, Song, x). Only the last extension counts, in either case, so x.MKA is in and
// cover.mp3.jpg is out. Hidden files and anything below a hidden folder are left out.
TEST_F(MusicTree, ListsAudioFilesInNaturalOrderWithTheirFields) {
    for (const char* name : {"Music/10.mp3", "Music/2.mp3", "Music/Song.MP3", "Music/song.", "Music/noext",
                             "Music/notes.txt", "Music/.hidden.mp3", "Music/.git/x.mp3", "Music/Sub/.x/y.mp3",
                             "Music/Rock/Live/b.ogg", "Music/Rock/a.flac", "Music/Disc 10/a.mp3",
                             "Music/Disc 2/a.mp3", "Music/cover.mp3.jpg", "Music/x.MKA"})
        file(name);
    // An empty file is still listed, but carries a problem text.
    file("Music/empty.mp3", "");

    const MusicTracks tracks = scanMusicFoldersSync({at("Music")});
    EXPECT_EQ(relativePaths(tracks),
              (QStringList{"Music/2.mp3", "Music/10.mp3", "Music/empty.mp3", "Music/Song.MP3", "Music/x.MKA",
                           "Music/Disc 2/a.mp3", "Music/Disc 10/a.mp3", "Music/Rock/a.flac",
                           "Music/Rock/Live/b.ogg"}));

    const auto find = [&](const QString& rel) {
        for (const MusicTrack& t : tracks)
            if (t.relativePath == rel) return t;
        // Records the failure and returns an empty track, so the comparisons after it still run.
        ADD_FAILURE() << rel.toStdString();
        return MusicTrack{};
    };
    // Compared as a whole below, so a field left at its default here, such as `problem`, must be
    // unset in the scan's track too.
    MusicTrack live;
    live.id = live.path = at("Music/Rock/Live/b.ogg");
    live.title = "b";
    live.album = "Live";
    live.folder = at("Music/Rock/Live");
    live.relativePath = "Music/Rock/Live/b.ogg";
    const QFileInfo liveFile(live.path);
    live.size = liveFile.size();
    live.mtimeMs = liveFile.lastModified().toMSecsSinceEpoch();
    EXPECT_EQ(find("Music/Rock/Live/b.ogg"), live);

    const MusicTrack top = find("Music/Song.MP3");
    EXPECT_EQ(top.title, "Song");
    // The album is the name of the folder directly holding the file, even when that is the listed
    // folder itself.
    EXPECT_EQ(top.album, "Music");
    EXPECT_EQ(top.folder, at("Music"));
    EXPECT_FALSE(top.problem.has_value());
    EXPECT_EQ(find("Music/empty.mp3").problem, QStringLiteral("empty file"));
}

TEST_F(MusicTree, LinksAreFollowedButEachRealFolderIsWalkedOnce) {
    // The files come first because writing them creates the folders the links are put in.
    file("Music/a.mp3");
    file("Music/Sub/b.mp3");
    file("Elsewhere/c.mp3");
    file("Loose/d.mp3");
    link("..", "Music/Sub/up");          // back to an ancestor
    link(".", "Music/Sub/self");         // to itself
    link(at("Music"), "Music/Sub/abs");  // to the root, by an absolute path
    link(at("Elsewhere"), "Music/Away");
    link(at("Loose/d.mp3"), "Music/d-link.mp3");
    link(at("nowhere"), "Music/dangling.mp3");

    const MusicTracks tracks = scanMusicFoldersSync({at("Music")});
    EXPECT_EQ(relativePaths(tracks),
              (QStringList{"Music/a.mp3", "Music/d-link.mp3", "Music/Away/c.mp3", "Music/Sub/b.mp3"}));
    // A linked file keeps the link's path as its id, not its target's. In the same way c.mp3 is
    // listed under Away.
    EXPECT_EQ(tracks[1].id, at("Music/d-link.mp3"));
}

// The listed folder that reaches a file first names it: the relative path starts at that folder's
// own name. With Music/Rock before Music, r.mp3 becomes "Rock/r.mp3", and the later walk of Music
// adds only a.mp3.
TEST_F(MusicTree, AFolderListedTwiceOrInsideAnotherKeepsEveryFileOnce) {
    file("Music/a.mp3");
    file("Music/Rock/r.mp3");
    file("Music/Rock/Deep/d.mp3");

    struct Case {
        const char* name;
        QStringList folders;
        QStringList expect;
    };
    const Case cases[] = {
        {"the same folder with a trailing separator", {at("Music"), at("Music") + "/"},
         {"Music/a.mp3", "Music/Rock/r.mp3", "Music/Rock/Deep/d.mp3"}},
        {"the trailing separator first", {at("Music") + "/", at("Music")},
         {"Music/a.mp3", "Music/Rock/r.mp3", "Music/Rock/Deep/d.mp3"}},
        {"the parent first names tracks from the parent", {at("Music"), at("Music/Rock")},
         {"Music/a.mp3", "Music/Rock/r.mp3", "Music/Rock/Deep/d.mp3"}},
        {"the child first names its tracks from the child", {at("Music/Rock"), at("Music")},
         {"Music/a.mp3", "Rock/r.mp3", "Rock/Deep/d.mp3"}},
        {"a missing folder contributes nothing", {at("Gone"), at("Music/Rock/Deep")}, {"Deep/d.mp3"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const MusicTracks tracks = scanMusicFoldersSync(k.folders);
        EXPECT_EQ(relativePaths(tracks), k.expect);
        for (const MusicTrack& t : tracks) {
            // Joining a name to "Music/" must not double the separator, or the same file would
            // have two ids.
            EXPECT_FALSE(t.id.contains("//")) << t.id.toStdString();
            // Section -2 is the last folder: "Rock/Deep/d.mp3" gives "Deep".
            EXPECT_EQ(t.album, t.relativePath.section('/', -2, -2));
        }
    }
    const MusicTracks withSlash = scanMusicFoldersSync({at("Music") + "/"});
    EXPECT_EQ(withSlash[0].folder, at("Music") + "/") << "the folder as the walk listed it";
}

TEST_F(MusicTree, PathsThatDifferOnlyInCaseOrSlashesCountOnce) {
    // A file reached again under another spelling of its path is listed
    // once, whichever the spelling: a name differing only in case, a folder
    // whose name differs only in case, a name whose backslash reads as a
    // separator. In a large folder too, where names are looked up by hash.
    file("M/Song.mp3");
    file("M/song.MP3");
    file("M/Rock/a.mp3");
    file("M/rock/a.mp3");
    file("M/rock/b.mp3");
    file("M/x\\y.mp3");
    file("M/x/y.mp3");
    for (int i = 0; i < 100; ++i) file(QStringLiteral("Big/%1.mp3").arg(i));
    file("Big/CASE.mp3");
    file("Big/case.mp3");

    QStringList keys;
    // Each key is the path below the root in lower case with forward slashes, so two spellings of
    // one path give equal keys.
    for (const MusicTrack& t : scanMusicFoldersSync({at("M"), at("Big")}))
        keys << t.id.mid(root.size()).toLower().replace('\\', '/');
    keys.sort();
    QStringList unique = keys;
    unique.removeDuplicates();
    EXPECT_EQ(keys, unique);
    // From M remain song, rock/a, rock/b and x/y; from Big the 100 numbered files and one of the
    // two case names. The count also catches a scan that drops too much, which the uniqueness
    // check alone would let pass.
    EXPECT_EQ(keys.size(), 4 + 101) << keys.join(' ').toStdString();
}

TEST_F(MusicTree, FoldersOfTheSameNameSortTogether) {
    file("one/Music/b.mp3");
    file("two/Music/a.mp3");
    file("two/Music/c.mp3");
    const MusicTracks tracks = scanMusicFoldersSync({at("one/Music"), at("two/Music")});
    QStringList ids;
    for (const MusicTrack& t : tracks) ids << t.id.mid(root.size());
    // The order follows the relative paths Music/a, Music/b, Music/c across both folders, not the
    // order in which the folders were listed.
    EXPECT_EQ(ids, (QStringList{"/two/Music/a.mp3", "/one/Music/b.mp3", "/two/Music/c.mp3"}));
}

TEST_F(MusicTree, AFolderThatCannotBeListedIsSkippedWithItsSubtree) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    file("Music/a.mp3");
    file("Music/Locked/b.mp3");
    file("Music/Locked/Inner/c.mp3");
    ASSERT_TRUE(QFile::setPermissions(at("Music/Locked"), QFileDevice::WriteOwner));
    const MusicTracks tracks = scanMusicFoldersSync({at("Music")});
    // Restored before the check, so that the temporary folder can be removed whatever the outcome.
    QFile::setPermissions(at("Music/Locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(relativePaths(tracks), QStringList{"Music/a.mp3"});
}

// ---------------------------------------------------------------- library

class Library : public MusicTree {
protected:
    // Declared before `library`, which works on it: members are destroyed in reverse order, so the
    // store goes last.
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    MusicLibrary library{*store};

    static void wait(const QFuture<void>& f) { ASSERT_TRUE(test::waitUntil([&] { return f.isFinished(); })); }
};

TEST_F(Library, AddFolderIgnoresAFolderListedInAnotherFormAndScansOtherwise) {
    file("Music/a.mp3");
    EXPECT_TRUE(library.folders().isEmpty());
    wait(library.addFolder(at("Music")));
    EXPECT_TRUE(library.loaded());
    EXPECT_FALSE(library.scanning());
    EXPECT_EQ(relativePaths(library.tracks()), QStringList{"Music/a.mp3"});
    EXPECT_EQ(library.scanGeneration(), 1);

    // Folders compare without regard to case or slash direction. A match returns a finished future
    // and starts no scan, so the generation stays at 1.
    for (const QString& same : {at("MUSIC"), QString(at("Music")).replace('/', '\\')}) {
        const QFuture<void> f = library.addFolder(same);
        EXPECT_TRUE(f.isFinished());
        EXPECT_EQ(library.scanGeneration(), 1);
    }
    EXPECT_EQ(library.folders(), QStringList{at("Music")});

    // A trailing slash does make a new entry, and so a scan, but a.mp3 is still listed once.
    wait(library.addFolder(at("Music") + "/"));
    EXPECT_EQ(library.folders(), (QStringList{at("Music"), at("Music") + "/"}));
    EXPECT_EQ(library.tracks().size(), 1);
    EXPECT_EQ(store->getStringList(MusicLibrary::kFoldersKey), library.folders());
}

TEST_F(Library, RemoveFolderTakesExactEntriesAndAlwaysRescans) {
    file("Music/a.mp3");
    // Written behind the library's back: `folders()` and the next scan read the list from the
    // store.
    store->setStringList(MusicLibrary::kFoldersKey, {at("Music"), at("Other")});
    // Unlike adding, removing respects case: "music" matches no entry, both folders stay, and the
    // scan runs all the same.
    wait(library.removeFolder(at("music")));
    EXPECT_EQ(library.scanGeneration(), 1);
    EXPECT_EQ(library.folders().size(), 2);
    EXPECT_EQ(library.tracks().size(), 1);

    wait(library.removeFolder(at("Music")));
    EXPECT_EQ(library.scanGeneration(), 2);
    EXPECT_EQ(library.folders(), QStringList{at("Other")});
    EXPECT_TRUE(library.tracks().isEmpty());
}

TEST_F(Library, AnUnchangedRescanKeepsTheListItHadAndAChangeIsSeen) {
    file("Music/A/a.mp3");
    file("Music/B/b.mp3");
    wait(library.addFolder(at("Music")));
    // Shares its data with the library's list, which is what `isSharedWith` tests below. It also
    // keeps the old tracks for comparison.
    const MusicTracks before = library.tracks();
    ASSERT_EQ(before.size(), 2);

    // Lists that share the library's (a view's rows) can tell nothing changed.
    wait(library.rescan());
    EXPECT_TRUE(library.tracks().isSharedWith(before));

    // Six bytes instead of one, so the change shows in the size even if the file time does not
    // move.
    file("Music/B/b.mp3", "longer");
    wait(library.rescan());
    ASSERT_EQ(library.tracks().size(), 2);
    EXPECT_FALSE(library.tracks().isSharedWith(before));
    EXPECT_EQ(library.tracks()[0], before[0]);
    EXPECT_EQ(library.tracks()[1].size, 6);
}

TEST_F(Library, OnlyTheLatestOfOverlappingScansLands) {
    for (int i = 0; i < 300; ++i) file(QStringLiteral("Big/%1.mp3").arg(i));
    file("Small/s.mp3");
    std::vector<std::pair<bool, qsizetype>> seen;  // (scanning, track count) at each notification
    QObject::connect(&library, &MusicLibrary::changed,
                     [&] { seen.emplace_back(library.scanning(), library.tracks().size()); });

    store->setStringList(MusicLibrary::kFoldersKey, {at("Big")});
    // Started with Big in the store. The list is changed before any wait, so the second scan
    // begins while this one's result is still outstanding.
    const QFuture<void> first = library.rescan();
    store->setStringList(MusicLibrary::kFoldersKey, {at("Small")});
    const QFuture<void> second = library.rescan();
    ASSERT_TRUE(library.lastRescan().has_value());
    // The future of the replaced scan must finish too, or a caller waiting on it would hang.
    wait(first);
    wait(second);
    EXPECT_EQ(library.scanGeneration(), 2);
    EXPECT_EQ(relativePaths(library.tracks()), QStringList{"Small/s.mp3"});
    // One notification for each start, both with no tracks yet, and a single one when Small's
    // track lands. A landing of the first scan would add an entry with 300 tracks.
    const std::vector<std::pair<bool, qsizetype>> expect{{true, 0}, {true, 0}, {false, 1}};
    EXPECT_EQ(seen, expect) << "the earlier result never lands, and scanning stays set until the latest";
}

}  // namespace
}  // namespace tovalin
