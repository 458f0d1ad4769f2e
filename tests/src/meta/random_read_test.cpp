/*
 * Tests the readers that deliver bytes from any offset of a file, a descriptor or memory. One
 * parameterized suite holds the three to the same answers at and beyond the edges; the separate
 * tests cover what is particular to one of them, such as open errors, closing and who owns a
 * descriptor. The last test covers the counting wrapper that other tests use to limit how much is
 * read.
 */
#include "src/meta/counting_read.h"
#include "src/meta/memory_read.h"
#include "src/meta/random_read.h"

#include "meta_fixture.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

namespace tovalin {
namespace {

// The byte at offset i is the digit i % 10, so a wrong offset shows in the result: reading from 96
// must give 6789.
QByteArray digits100() {
    QByteArray b;
    for (int i = 0; i < 100; ++i) b.append(char('0' + i % 10));
    return b;
}

// The same contract over every implementation: a file by path, a descriptor,
// bytes in memory.
class RandomReadContract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        _path = test::writeTemp(_dir.path(), "data.bin", digits100());
        // As a std::string the parameter is compared by its text; two const char pointers would be
        // compared by address.
        const std::string kind = GetParam();
        if (kind == "file") {
            _reader = RandomRead::open(_path);
        } else if (kind == "fd") {
            _fd = ::open(QFile::encodeName(_path).constData(), O_RDONLY);
            _reader = FdRead::create(_fd);
        } else {
            _reader = std::make_unique<MemoryRead>(digits100());
        }
        ASSERT_TRUE(_reader);
    }
    // The reader goes first, since it uses the descriptor without owning it. This also runs after
    // a failed SetUp, when _fd may still be -1.
    void TearDown() override {
        _reader.reset();
        if (_fd >= 0) ::close(_fd);
    }

    QTemporaryDir _dir;
    QString _path;
    int _fd = -1;
    std::unique_ptr<RandomRead> _reader;
};

// Offsets and counts out of range give an empty or shortened result and no failure.
TEST_P(RandomReadContract, ReadsInsideAndStopsQuietlyAtTheEdges) {
    RandomRead& r = *_reader;
    EXPECT_EQ(r.length(), 100);
    EXPECT_EQ(r.readAt(10, 5), QByteArray("01234"));
    EXPECT_EQ(r.readAt(96, 16), QByteArray("6789")) << "short at the end";
    EXPECT_TRUE(r.readAt(100, 10).isEmpty()) << "at length";
    EXPECT_TRUE(r.readAt(5000, 10).isEmpty()) << "far beyond";
    EXPECT_TRUE(r.readAt(0, 0).isEmpty());
    EXPECT_TRUE(r.readAt(0, -3).isEmpty());
    EXPECT_TRUE(r.readAt(-1, 10).isEmpty());
    EXPECT_EQ(r.readAt(0, std::numeric_limits<qint64>::max()).size(), 100) << "a huge count allocates only the rest";
    char buf[8];
    EXPECT_EQ(r.readInto(98, buf, 8), 2);
    EXPECT_EQ(r.readInto(100, buf, 8), 0);
}

INSTANTIATE_TEST_SUITE_P(All, RandomReadContract, ::testing::Values("file", "fd", "memory"));

TEST(FileRead, OpeningAMissingFileSaysWhy) {
    ReadError error;
    EXPECT_EQ(RandomRead::open("/nonexistent/dir/x.jpg", &error), nullptr);
    EXPECT_EQ(error.path, QString("/nonexistent/dir/x.jpg"));
    EXPECT_FALSE(error.message.isEmpty());
}

TEST(FileRead, CloseEndsReadingWithoutFailing) {
    QTemporaryDir dir;
    auto reader = RandomRead::open(test::writeTemp(dir.path(), "a", "abcdef"));
    ASSERT_TRUE(reader);
    // The second close must do no harm, and a read afterwards looks like the end of the data.
    reader->close();
    reader->close();
    EXPECT_TRUE(reader->readAt(0, 3).isEmpty());
}

TEST(FdRead, ASeekThatFailsIsAnError) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ReadError error;
    // The reader finds its length by seeking, so a pipe is refused at creation and not at the
    // first read.
    EXPECT_EQ(FdRead::create(fds[0], &error), nullptr) << "pipes cannot seek";
    EXPECT_EQ(error.message, QString("lseek failed"));
    EXPECT_TRUE(error.path.isEmpty());
    EXPECT_EQ(FdRead::create(-1, &error), nullptr);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(FdRead, ReadsEndEarlyWhenTheFileShrinksAndNeverClosesTheDescriptor) {
    QTemporaryDir dir;
    const QString path = test::writeTemp(dir.path(), "a", QByteArray(100, 'x'));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    // The inner scope destroys the reader before the descriptor is checked below.
    ASSERT_GE(fd, 0);
    {
        auto reader = FdRead::create(fd);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->length(), 100);
        ASSERT_EQ(::ftruncate(fd, 0), 0);  // pread now gives 0 at once
        EXPECT_TRUE(reader->readAt(0, 10).isEmpty());
    }
    // F_GETFD gives -1 for a closed descriptor and 0 for an open one without the close-on-exec
    // flag.
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "still open after the reader is gone";
    ::close(fd);
}

TEST(FdRead, AnEmptyDocumentHasNothingToRead) {
    QTemporaryDir dir;
    const int fd = ::open(QFile::encodeName(test::writeTemp(dir.path(), "e", {})).constData(), O_RDONLY);
    auto reader = FdRead::create(fd);
    // A length of 0 is valid: a reader is created, and it differs from the null of a failed one.
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->length(), 0);
    EXPECT_TRUE(reader->readAt(0, 1).isEmpty());
    ::close(fd);
}

TEST(CountingRead, TalliesDeliveredBytesAndHidesWhatLiesBeyondItsLimit) {
    MemoryRead inner(digits100());
    CountingRead counting(inner, 50);
    EXPECT_EQ(counting.length(), 50);
    EXPECT_EQ(counting.readAt(40, 20), QByteArray("0123456789"));
    EXPECT_EQ(counting.readAt(0, 5).size(), 5);
    EXPECT_EQ(counting.bytesRead(), 15);
    EXPECT_EQ(counting.reads(), 2);
    // The two reads delivered bytes 40 to 49, cut by the limit of 50, and 0 to 4. Of these 15
    // bytes, 45 to 49 lie outside the range.
    EXPECT_EQ(counting.bytesOutside(0, 45), 5);
}

}  // namespace
}  // namespace tovalin
