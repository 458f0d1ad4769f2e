// The viewer's own data files: rotations and resume points, on disk across
// a restart (a second store made over the same folder), and broken files set
// aside.
#include "src/viewer/resume_store.h"
#include "src/viewer/view_rotation_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// The pattern matches any name with ".broken-" in it, directly inside the folder, so the tests
// depend on that marker and not on the rest of the name.
QStringList brokenFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.broken-*")}, QDir::Files);
}

// The first store is destroyed before the second is made over the same folder, so the later checks
// can only pass on what reached the disk. An entry is found by its path and both numbers together.
TEST(ViewRotationStore, TurnsSurviveARestartAndBelongToOneVersionOfAFile) {
    QTemporaryDir dir;
    {
        ViewRotationStore store(dir.path());
        QSignalSpy changed(&store, &ViewRotationStore::changed);
        EXPECT_EQ(store.rotate("/p/a.jpg", 100, 5000, +1), 1);
        // Turns are kept modulo 4, so one step back from 0 gives 3, not -1.
        EXPECT_EQ(store.rotate("/p/b.jpg", 100, 5000, -1), 3);  // counter-clockwise from upright
        EXPECT_EQ(store.rotate("/p/c.jpg", 100, 5000, +1), 1);
        EXPECT_EQ(store.rotate("/p/c.jpg", 100, 5000, -1), 0);  // back upright: dropped
        // Each of the four calls signals once, including the one that returns c.jpg to 0.
        EXPECT_EQ(changed.count(), 4);
    }
    ViewRotationStore again(dir.path());
    EXPECT_EQ(again.quarterTurns("/p/a.jpg", 100, 5000), 1);
    EXPECT_EQ(again.quarterTurns("/p/b.jpg", 100, 5000), 3);
    EXPECT_EQ(again.quarterTurns("/p/c.jpg", 100, 5000), 0);
    // Only a.jpg and b.jpg are left; a turn of 0 is answered for a missing entry and takes up none
    // itself.
    EXPECT_EQ(again.count(), 2);
    // An edited or replaced file shows upright.
    EXPECT_EQ(again.quarterTurns("/p/a.jpg", 101, 5000), 0);
    EXPECT_EQ(again.quarterTurns("/p/a.jpg", 100, 5001), 0);
    // Paths are compared with case.
    EXPECT_EQ(again.quarterTurns("/p/A.jpg", 100, 5000), 0);
}

TEST(ViewRotationStore, APathWithTheKeySeparatorDoesNotMeetAnotherFile) {
    QTemporaryDir dir;
    ViewRotationStore store(dir.path());
    // The key puts the two numbers before the path, as in "1|2|/d" further down. This entry is
    // 3|4|/p/1|2 and the lookup of /p/1 asks for 3|4|/p/1, so a separator inside the path cannot
    // shift the fields.
    store.setQuarterTurns("/p/1|2", 3, 4, 2);
    EXPECT_EQ(store.quarterTurns("/p/1", 3, 4), 0);
    EXPECT_EQ(store.quarterTurns("/p/1|2", 3, 4), 2);
}

TEST(ResumeStore, PointsSurviveARestartPerSource) {
    QTemporaryDir dir;
    {
        ResumeStore store(dir.path());
        store.setLastShown("filesystem|/a", "/a/1.jpg");
        store.setLastShown("filesystem|/b", "/b/9.jpg");
        // A second write for a source replaces its first and leaves /b alone.
        store.setLastShown("filesystem|/a", "/a/2.jpg");
    }
    ResumeStore again(dir.path());
    EXPECT_EQ(again.lastShown("filesystem|/a"), QStringLiteral("/a/2.jpg"));
    EXPECT_EQ(again.lastShown("filesystem|/b"), QStringLiteral("/b/9.jpg"));
    EXPECT_FALSE(again.lastShown("filesystem|/c"));
}

TEST(ResumeStore, KeepsTheMostRecentSourcesOnly) {
    QTemporaryDir dir;
    const int n = ResumeStore::kMaxSources;
    {
        ResumeStore store(dir.path());
        for (int i = 0; i < n; ++i) store.setLastShown(QStringLiteral("s%1").arg(i), QStringLiteral("/x/%1.jpg").arg(i));
        // Using the oldest one makes it recent again.
        store.setLastShown("s0", "/x/again.jpg");
        // Five sources beyond the limit push out the five least recently written. As s0 was just
        // renewed, those are s1 to s5.
        for (int i = n; i < n + 5; ++i) store.setLastShown(QStringLiteral("s%1").arg(i), QStringLiteral("/x/%1.jpg").arg(i));
    }
    ResumeStore again(dir.path());
    EXPECT_EQ(again.lastShown("s0"), QStringLiteral("/x/again.jpg"));
    for (const char* gone : {"s1", "s5"}) EXPECT_FALSE(again.lastShown(gone)) << gone;
    // With a limit of 200 the last source written is s204. The name is fixed here, so a smaller
    // kMaxSources would need another one.
    for (const char* kept : {"s6", "s204"}) EXPECT_TRUE(again.lastShown(kept)) << kept;
}

// Each broken form of the file is set aside, the store starts empty and its
// next write makes a good file again.
TEST(ViewStores, ABrokenFileIsSetAsideAndRebuilt) {
    // The binary case gives its length explicitly because its first byte is NUL, which would
    // otherwise end the string at once.
    const struct {
        const char* trap;
        QByteArray content;
    } cases[] = {
        {"not JSON", "{\"1|2|/a\": 1,,,"},
        {"JSON but not an object", "[1, 2, 3]"},
        {"binary garbage", QByteArray("\x00\xff\xfe\x01", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        // A new folder for each case keeps the count of set-aside files from adding up across
        // cases.
        QTemporaryDir dir;
        for (const QString& name : {ViewRotationStore::fileName(), ResumeStore::fileName()})
            test::writeFile(QDir(dir.path()).filePath(name), c.content);
        {
            ViewRotationStore rotations(dir.path());
            ResumeStore resume(dir.path());
            EXPECT_EQ(rotations.count(), 0);
            EXPECT_FALSE(resume.lastShown("filesystem|/a"));
            // One file for each of the two stores.
            EXPECT_EQ(brokenFiles(dir.path()).size(), 2);
            // These writes must work in the same stores that met the broken files, without a
            // restart in between.
            rotations.setQuarterTurns("/a/x.jpg", 1, 2, 1);
            resume.setLastShown("filesystem|/a", "/a/x.jpg");
        }
        ViewRotationStore rotations(dir.path());
        ResumeStore resume(dir.path());
        EXPECT_EQ(rotations.quarterTurns("/a/x.jpg", 1, 2), 1);
        EXPECT_EQ(resume.lastShown("filesystem|/a"), QStringLiteral("/a/x.jpg"));
        EXPECT_EQ(brokenFiles(dir.path()).size(), 2);  // nothing new set aside
    }
}

TEST(ViewStores, WrongValuesAreDroppedNotTrusted) {
    QTemporaryDir dir;
    // The file is a valid object, so entries are judged one by one: 7 and -1 lie outside the turns
    // 0 to 3, "x" is no number, and only /d is kept.
    test::writeFile(QDir(dir.path()).filePath(ViewRotationStore::fileName()),
                    R"({"1|2|/a": 7, "1|2|/b": "x", "1|2|/c": -1, "1|2|/d": 2})");
    // An entry is an array with the path first and a number after it. k1 has an empty path and k2
    // is no array, so just k3 is usable.
    test::writeFile(QDir(dir.path()).filePath(ResumeStore::fileName()),
                    R"({"k1": ["", 3], "k2": 5, "k3": ["/z.jpg", 1]})");
    ViewRotationStore rotations(dir.path());
    ResumeStore resume(dir.path());
    EXPECT_EQ(rotations.count(), 1);
    EXPECT_EQ(rotations.quarterTurns("/d", 1, 2), 2);
    EXPECT_FALSE(resume.lastShown("k1"));
    EXPECT_FALSE(resume.lastShown("k2"));
    EXPECT_EQ(resume.lastShown("k3"), QStringLiteral("/z.jpg"));
    // Bad entries alone do not get a file set aside; that is for content that cannot be read as an
    // object.
    EXPECT_TRUE(brokenFiles(dir.path()).isEmpty());
}

}  // namespace
}  // namespace tovalin
