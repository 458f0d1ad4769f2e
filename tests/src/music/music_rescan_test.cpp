// The walk given the previous scan: folders whose music files are listed as
// before keep that scan's tracks, and the result is always what a fresh walk
// of the same folders gives.

#include "src/music/music_scan.h"
#include "music_folder_fixture.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

class MusicRescan : public test::MusicFolderFixture {
protected:
    // Sets the modification time and leaves the content alone: ReadWrite does not truncate, so the
    // length stays as it was and the time is the one thing a rescan can notice. setFileTime needs
    // the file to be open.
    void setTime(const QString& rel, qint64 ms) {
        QFile f(at(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), QFileDevice::FileModificationTime));
    }
    // The folders (relative to the root) whose tracks the scan carried over.
    QSet<QString> carriedFolders(const MusicScan& scan) const {
        // A set, since a run holds one entry per track while the tests compare folders. Cutting
        // root.size() + 1 characters takes off the root and its slash, so a folder at root +
        // "/Music/A" becomes "Music/A".
        QSet<QString> out;
        for (const CarriedRun& run : scan.carried) {
            for (qsizetype k = 0; k < run.count; ++k) out.insert(scan.tracks[run.at + k].folder.mid(root.size() + 1));
        }
        return out;
    }
};

TEST_F(MusicRescan, UnchangedFoldersAreCarriedAndTheResultIsAFreshWalks) {
    file("Music/top.mp3");
    file("Music/A/1.mp3");
    file("Music/A/2.mp3");
    file("Music/A/10.mp3");
    file("Music/A/empty.mp3", "");
    file("Music/B/x.flac");
    file("Music/C/y.ogg");
    file("Music/C/z.ogg");
    const QStringList music{at("Music")};

    struct Step {
        const char* name;
        std::function<void()> change;
        QStringList folders;
        QSet<QString> carried;
        bool same = false;  // no music file changed: the previous list itself
    };
    const QSet<QString> all{"Music", "Music/A", "Music/B", "Music/C"};
    // The steps build on each other, so their order matters: each one changes the tree the step
    // before left and is compared with that step's scan. Music/B/Live, for instance, is new in its
    // own step and so absent from the carried set there, then expected in the next. Going to
    // another list of music folders and back carries nothing either way.
    const Step steps[] = {
        {"nothing changed", [] {}, music, all, true},
        {"a file grew", [&] { file("Music/A/2.mp3", "xx"); }, music, {"Music", "Music/B", "Music/C"}},
        {"a file's time changed, not its length", [&] { setTime("Music/B/x.flac", 1600000000000); }, music,
         {"Music", "Music/A", "Music/C"}},
        {"a file added", [&] { file("Music/C/w.ogg"); }, music, {"Music", "Music/A", "Music/B"}},
        {"a file removed", [&] { ASSERT_TRUE(QFile::remove(at("Music/A/1.mp3"))); }, music,
         {"Music", "Music/B", "Music/C"}},
        {"a file renamed", [&] { ASSERT_TRUE(QFile::rename(at("Music/C/y.ogg"), at("Music/C/v.ogg"))); }, music,
         {"Music", "Music/A", "Music/B"}},
        {"an empty file filled", [&] { file("Music/A/empty.mp3", "abc"); }, music, {"Music", "Music/B", "Music/C"}},
        {"a sub-folder added to a folder otherwise unchanged", [&] { file("Music/B/Live/l.mp3"); }, music, all},
        {"a file that is not music added", [&] { file("Music/A/cover.jpg"); }, music,
         all + QSet<QString>{"Music/B/Live"}, true},
        {"the same folders reached under another music folder", [] {}, {root, at("Music")}, {}},
        {"and back", [] {}, music, {}},
        {"a folder removed", [&] { ASSERT_TRUE(QDir(at("Music/C")).removeRecursively()); }, music,
         {"Music", "Music/A", "Music/B", "Music/B/Live"}},
    };

    // An empty previous scan has nothing to carry, so this first walk lists all folders and
    // becomes the base for the first step.
    MusicScan previous = scanMusicFoldersSync(music, MusicScan{});
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        const MusicScan scan = scanMusicFoldersSync(s.folders, previous);
        const MusicTracks fresh = scanMusicFoldersSync(s.folders);
        // Without this check two empty lists would pass as equal below.
        ASSERT_FALSE(fresh.isEmpty());
        EXPECT_EQ(scan.tracks, fresh);
        EXPECT_EQ(carriedFolders(scan), s.carried);
        for (const CarriedRun& run : scan.carried) {
            // A run maps a stretch of the new list onto the old one: new track at + k is old track
            // from + k. The reads use at() because operator[] on the non-const previous.tracks
            // would detach a shared list and spoil the isSharedWith check below.
            for (qsizetype k = 0; k < run.count; ++k)
                EXPECT_EQ(scan.tracks.at(run.at + k).id, previous.tracks.at(run.from + k).id);
        }
        // Asks whether both lists use the same storage, which is stricter than equal content: when
        // no music file changed, the old list has to be handed on, not rebuilt.
        EXPECT_EQ(scan.tracks.isSharedWith(previous.tracks), s.same);
        previous = scan;
    }
}

TEST_F(MusicRescan, FoldersOfOneKeyInterleaveWhetherCarriedOrNot) {
    // Two music folders of one name sort their files together; one of them
    // carried over and the other listed anew still interleave by name.
    file("one/Music/b.mp3");
    file("one/Music/d.mp3");
    file("two/Music/a.mp3");
    file("two/Music/c.mp3");
    const QStringList folders{at("one/Music"), at("two/Music")};
    const MusicScan first = scanMusicFoldersSync(folders, MusicScan{});
    // Changes one of the two folders, so one/Music can be carried while two/Music has to be listed
    // again.
    file("two/Music/e.mp3");
    const MusicScan scan = scanMusicFoldersSync(folders, first);
    QStringList ids;
    // Keeps the part after the root, so the ids still show which of the two Music folders a track
    // came from. Appending one run after the other would give b, d, a, c, e instead of the order
    // by name.
    for (const MusicTrack& t : scan.tracks) ids << t.id.mid(root.size());
    EXPECT_EQ(ids, (QStringList{"/two/Music/a.mp3", "/one/Music/b.mp3", "/two/Music/c.mp3", "/one/Music/d.mp3",
                                "/two/Music/e.mp3"}));
    EXPECT_EQ(scan.tracks, scanMusicFoldersSync(folders));
}

}  // namespace
}  // namespace tovalin
