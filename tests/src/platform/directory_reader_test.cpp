/*
 * Checks DirectoryReader against a real folder that SetUp fills with files, folders, links and a
 * FIFO. A reader is opened on a native path, lists raw names with their types, and answers stat
 * for a name in its folder. Listing shows a link as a link, while stat follows it. Results that
 * depend on the file system or on running as root are allowed for in the tests, so they hold on
 * different machines.
 */
#include "src/platform/directory_reader.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {
namespace {

// Keys are raw bytes and not QString, so that a name which is not UTF-8 can still be looked up.
// The loop stops when next returns false, so a caller that must know whether the listing failed
// has to ask error() afterwards.
std::map<QByteArray, EntryType> listAll(DirectoryReader& reader) {
    std::map<QByteArray, EntryType> out;
    DirectoryReader::Entry e;
    while (reader.next(e)) out.emplace(QByteArray(e.name), e.type);
    return out;
}

// A folder holding one entry of every kind a walk meets.
class DirectoryReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        test::writeFile(dir.filePath("photo.jpg"), "12345");
        ASSERT_TRUE(QDir(dir.path()).mkdir("album"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
        // The link target is relative and resolved from the link's own folder, so the working
        // directory does not matter.
        ASSERT_EQ(::symlink("photo.jpg", native("to-photo")), 0);
        ASSERT_EQ(::symlink("missing.jpg", native("dangling")), 0);
        ASSERT_EQ(::mkfifo(native("pipe"), 0600), 0);
        // Without any mode bits the folder cannot be opened by its owner, but stat still works on
        // it, as that needs rights on the parent only.
        ASSERT_EQ(::chmod(native("locked"), 0), 0);
        // Not every file system takes a name that is not UTF-8.
        const int fd = ::open(native("bad\xff" "name.jpg"), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            rawNameAllowed = true;
        }
    }
    // Runs before `dir` is destroyed. The locked folder gets its rights back so that it can be
    // read and removed along with the rest.
    void TearDown() override {
        ::chmod(native("locked"), 0700);
        // QTemporaryDir cannot name it, so it could not remove the folder.
        if (rawNameAllowed) ::unlink(native("bad\xff" "name.jpg"));
    }

    // The pointer leads into `keep`, which the next call overwrites. Use it at once, and never
    // call this twice within one expression.
    const char* native(const char* name) {
        keep = QFile::encodeName(dir.path()) + '/' + name;
        return keep.constData();
    }

    QTemporaryDir dir;
    QByteArray keep;
    bool rawNameAllowed = false;
};

TEST_F(DirectoryReaderTest, ListsEveryKindAndStatsThroughLinks) {
    auto reader = DirectoryReader::open(QFile::encodeName(dir.path()));
    ASSERT_TRUE(reader);
    const auto listed = listAll(*reader);
    EXPECT_FALSE(reader->error());
    EXPECT_EQ(listed.count("."), 0u);
    EXPECT_EQ(listed.count(".."), 0u);

    struct Row {
        QByteArray name;
        EntryType listedAs;
        std::optional<bool> statFolder;  // none: stat finds nothing
        // A size of -1 is not compared: folder sizes differ between file systems, and the dangling
        // link has none.
        qint64 size;
    };
    const Row rows[] = {
        {"photo.jpg", EntryType::file, false, 5},
        {"album", EntryType::folder, true, -1},
        {"to-photo", EntryType::link, false, 5},  // followed to the file
        {"dangling", EntryType::link, std::nullopt, -1},
        {"pipe", EntryType::other, false, 0},
        {"locked", EntryType::folder, true, -1},
        {"bad\xff" "name.jpg", EntryType::file, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        if (row.name.startsWith("bad") && !rawNameAllowed) continue;
        const auto it = listed.find(row.name);
        ASSERT_NE(it, listed.end()) << "not listed";
        // File systems that do not give types say unknown; nothing else is allowed.
        EXPECT_TRUE(it->second == row.listedAs || it->second == EntryType::unknown);
        const std::optional<FileStat> st = reader->stat(row.name.constData());
        // Stops the test on a mismatch, so that statFolder surely holds a value where it is
        // dereferenced below.
        ASSERT_EQ(st.has_value(), row.statFolder.has_value());
        if (!st) continue;
        EXPECT_EQ(st->folder, *row.statFolder);
        // The pipe is neither a folder nor a regular file, so "not a folder" alone would be the
        // wrong expectation.
        EXPECT_EQ(st->regular, !*row.statFolder && row.name != "pipe");
        if (row.size >= 0) {
            EXPECT_EQ(st->size, row.size);
        }
    }
    EXPECT_EQ(listed.size(), rawNameAllowed ? 7u : 6u);
}

TEST_F(DirectoryReaderTest, TimesComeStraightFromTheFileInUtc) {
    // 2001-09-09 01:46:40.250 UTC, before and after the epoch.
    const struct timespec times[] = {{1000000000, 250000000}, {1000000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native("photo.jpg"), times, 0), 0);
    auto reader = DirectoryReader::open(QFile::encodeName(dir.path()));
    ASSERT_TRUE(reader);
    // 1000000000 s are 1000000000000 ms, and 250000000 ns add 250.
    EXPECT_EQ(reader->stat("photo.jpg")->mtimeMs, 1000000000250);
    // Nanoseconds count forward even before the epoch: -2 s plus 0.5 s is -1500 ms, not -2500. The
    // second entry is the modification time, the one read here.
    const struct timespec before[] = {{-2, 500000000}, {-2, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native("photo.jpg"), before, 0), 0);
    EXPECT_EQ(reader->stat("photo.jpg")->mtimeMs, -1500);
}

TEST_F(DirectoryReaderTest, FailuresToOpenSayWhy) {
    using Kind = DirectoryError::Kind;
    struct Row {
        const char* name;
        std::optional<Kind> error;  // none: opens
    };
    // Root reads any folder whatever its mode bits say.
    const std::optional<Kind> locked = ::geteuid() == 0 ? std::nullopt : std::optional(Kind::accessDenied);
    const Row rows[] = {
        {"album", std::nullopt},
        {"missing", Kind::notFound},
        {"photo.jpg", Kind::notAFolder},
        {"pipe", Kind::notAFolder},  // a FIFO is never opened, so never blocks
        {"dangling", Kind::notFound},
        {"locked", locked},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts with values no row expects, so an error that open failed to fill in would be
        // noticed.
        DirectoryError why{Kind::other, -1};
        auto reader = DirectoryReader::open(native(row.name), &why);
        EXPECT_EQ(reader != nullptr, !row.error);
        if (row.error) {
            EXPECT_EQ(why.kind, *row.error);
            EXPECT_GT(why.systemCode, 0);
        }
    }
}

TEST_F(DirectoryReaderTest, FolderIdIsTheSameThroughALink) {
    ASSERT_EQ(::symlink("album", native("to-album")), 0);
    auto direct = DirectoryReader::open(native("album"));
    auto linked = DirectoryReader::open(native("to-album"));
    auto other = DirectoryReader::open(native("locked"));
    ASSERT_TRUE(direct && linked);
    EXPECT_EQ(direct->id(), linked->id());
    // The locked folder opens only for a process that may read it, such as root; elsewhere there
    // is no second id to compare.
    if (other) {
        EXPECT_FALSE(direct->id() == other->id());
    }
}

}  // namespace
}  // namespace tovalin
