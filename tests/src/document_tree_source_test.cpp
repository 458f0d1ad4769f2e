/*
 * Tests a Library whose media comes from an Android document tree, with the native half replaced
 * by a fake. The Library asks through an AndroidBridge, the fake records the calls, and a test
 * plays the scanner by delivering batches under the token of the current scan. Throttle and retry
 * delays pass when a test advances the fake scheduler. Dates are read from real descriptors
 * outside the test's direct calls, so tests wait for readingDates() to turn false before checking
 * the result.
 */
#include "src/library.h"
#include "support/log_capture.h"
#include "src/platform/android_bridge.h"
#include "src/platform/android_fake_native.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tovalin {
namespace {

using test::safRow;

// Exif DateTimeOriginal only (see folder_scanner_test.cpp for the layout).
QByteArray datedJpeg() {
    QByteArray tiff = QByteArray::fromHex(
        "49492a0008000000"
        "0100" "6987" "0400" "01000000" "1a000000" "00000000"
        "0100" "0390" "0200" "14000000" "2c000000" "00000000");
    // The explicit length keeps the closing NUL: 19 characters plus the NUL make the 20 bytes
    // (0x14) that the entry announces.
    tiff += QByteArray("2021:06:15 10:20:30\0", 20);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 + 64 + 2 = 72, written
    // high byte first as 00 48.
    const int len = app1.size() + 2;
    return QByteArray::fromHex("ffd8ffe1") + char(len >> 8) + char(len & 0xff) + app1 + QByteArray::fromHex("ffd9");
}

// A native side whose "openFds" opens real files standing in for documents,
// and whose "closeFds" closes them.
class LibrarySafTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFile(files.filePath("dated.jpg"), datedJpeg());
        test::writeFile(files.filePath("plain.jpg"), "not a jpeg");
        native.answer = [this](const QString& method, const QVariantMap& args) -> std::optional<ChannelReply> {
            if (method == QLatin1String("openFds")) {
                // No value leaves the call unanswered until the test passes its index to
                // native.reply().
                if (holdOpens) return std::nullopt;
                return ChannelReply::ok(openAll(args));
            }
            if (method == QLatin1String("closeFds")) {
                for (const QVariant& fd : args.value("fds").toList()) {
                    ::close(fd.toInt());
                    closed << fd.toInt();
                }
            }
            // safScan gets this empty reply too; its rows come separately through deliverBatch().
            return ChannelReply::ok();
        };
    }
    // Destroys the library while the whole fixture is alive. opened and closed are declared after
    // lib, so they would otherwise be destroyed before it, and a closeFds call made on the way
    // down would append to a dead list.
    void TearDown() override { lib.reset(); }

    QVariantList openAll(const QVariantMap& args) {
        QVariantList fds;
        for (const QVariant& uri : args.value("uris").toList()) {
            const QString name = uri.toString().section('/', -1);
            const int fd = ::open(QFile::encodeName(files.filePath(name)).constData(), O_RDONLY);
            fds << fd;
            // A failed open still puts -1 in the reply to keep the positions aligned, but there is
            // no descriptor to close.
            if (fd >= 0) opened << fd;
        }
        return fds;
    }
    std::size_t lastCall(const char* method) const {
        // The test comes before the decrement, so index 0 is still visited and the unsigned
        // counter never wraps inside the body.
        for (std::size_t i = native.calls.size(); i-- > 0;)
            if (native.calls[i].method == QLatin1String(method)) return i;
        ADD_FAILURE() << "no call " << method;
        return 0;
    }

    Library& make(SortSpec sort = {}) {
        lib = std::make_unique<Library>(MediaSource{SourceType::saf, "content://tree/root", "Camera"}, sort, sched,
                                        data.path(), nullptr, &bridge);
        return *lib;
    }
    // Reads the newest call of any kind, so take the token right after open(), retry() or a timed
    // retry, before an openFds or closeFds call follows.
    qint64 lastToken() const { return native.calls.back().args.value("token").toLongLong(); }

    QTemporaryDir files;
    QTemporaryDir data;
    FakeScheduler sched;
    test::FakeNativeSide native;
    AndroidBridge bridge{native};
    std::unique_ptr<Library> lib;
    QList<int> opened;
    QList<int> closed;
    bool holdOpens = false;  // "openFds" calls wait for the test's reply
};

TEST_F(LibrarySafTest, BatchesAreIndexedThrottledAndDatedThroughDescriptors) {
    test::LogCapture log;
    Library& l = make();
    l.open();
    ASSERT_EQ(native.calls.size(), 1u);
    EXPECT_EQ(native.calls[0].method, QStringLiteral("safScan"));
    EXPECT_EQ(native.calls[0].args.value("uri").toString(), QStringLiteral("content://tree/root"));
    const qint64 token = lastToken();

    // The .psd counts as found although no date is read from it; only the .txt is skipped, hence 2
    // found and 1 skipped.
    native.deliverBatch(token, {safRow("dated.jpg", "content://d/dated.jpg", "DCIM", 1234.9, 3.7),
                             safRow("notes.txt", "content://d/notes.txt", "", 1, 1),
                             safRow("art.psd", "content://d/art.psd", "", 5, 2)},
                     false);
    EXPECT_EQ(l.ids().size(), 2);  // the first item reloads at once
    EXPECT_EQ(l.found(), 2);
    EXPECT_EQ(l.skipped(), 1);
    const auto dated = l.item(l.ids().last());  // folder order: "" before "DCIM"
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->name, QStringLiteral("dated.jpg"));
    EXPECT_EQ(dated->path, QStringLiteral("content://d/dated.jpg"));
    EXPECT_EQ(dated->folder, QStringLiteral("DCIM"));
    // The size arrives as 1234.9 and is cut, not rounded to 1235.
    EXPECT_EQ(dated->size, 1234);

    native.deliverBatch(token, {safRow("plain.jpg", "content://d/plain.jpg", "DCIM", 10, 5)}, false, 1);
    EXPECT_EQ(l.ids().size(), 2);  // progress reloads wait for the throttle
    // The reload is due at exactly 700 on the fake clock: nothing shows after 699, and one more
    // step brings in plain.jpg.
    sched.advance(699);
    EXPECT_EQ(l.ids().size(), 2);
    sched.advance(1);
    EXPECT_EQ(l.ids().size(), 3);
    EXPECT_EQ(l.dirErrors(), 1);

    native.deliverBatch(token, {}, true, 1);
    EXPECT_TRUE(l.walkDone());
    EXPECT_FALSE(l.scanning());
    ASSERT_TRUE(test::waitUntil([&] { return !l.readingDates(); }));

    // Only formats with a date reader were opened; the .psd was not.
    const auto openCall = std::find_if(native.calls.begin(), native.calls.end(),
                                       [](const auto& c) { return c.method == QLatin1String("openFds"); });
    ASSERT_NE(openCall, native.calls.end());
    EXPECT_EQ(openCall->args.value("uris").toList(),
              (QVariantList{"content://d/dated.jpg", "content://d/plain.jpg"}));
    // Compares order as well as content: descriptors are closed in the order they were opened.
    EXPECT_EQ(closed, opened);
    const QStringList done = log.starting("TVLN_PERF saf_meta_done_ms=");
    ASSERT_EQ(done.size(), 1);
    // Two files were opened, but plain.jpg holds no Exif data, so one date is filled.
    EXPECT_TRUE(done[0].endsWith(" filled=1")) << done[0].toStdString();
    EXPECT_EQ(log.starting("TVLN_PERF saf_first_item_ms=").size(), 1);
    // Section 2 onwards drops the tag and the timing, which varies from run to run, and keeps the
    // count.
    EXPECT_EQ(log.starting("TVLN_PERF saf_walk_done_ms=").value(0).section(' ', 2), QStringLiteral("found=3"));

    // Every row is settled; the dated photo now sorts by its date taken
    // (2021) ahead of files whose modification time is all they have (1970).
    auto side = MediaDb::open(Library::dbPathFor(l.source(), data.path()));
    EXPECT_TRUE(side->pendingMeta(10)->empty());
    l.setSort(SortSpec{SortField::taken, true, 1});
    EXPECT_EQ(l.item(l.ids().first())->name, QStringLiteral("dated.jpg"));
}

TEST_F(LibrarySafTest, NewRunIgnoresTheOldTokenAndDropsVanishedDocuments) {
    Library& l = make();
    l.open();
    const qint64 first = lastToken();
    native.deliverBatch(first, {safRow("a.jpg", "content://d/a.jpg", "", 1, 1)}, false);
    EXPECT_EQ(l.ids().size(), 1);

    l.retry();
    const qint64 second = lastToken();
    EXPECT_NE(second, first);
    // The old scan still runs on the native side; nothing of it counts now.
    native.deliverBatch(first, {safRow("late.jpg", "content://d/late.jpg", "", 1, 1)}, true);
    native.deliverBatch(second, {safRow("b.jpg", "content://d/b.jpg", "", 1, 1)}, true);
    // a.jpg goes because the second run finished without listing it, and late.jpg never enters
    // because its batch carried the old token.
    ASSERT_EQ(l.ids().size(), 1);
    EXPECT_EQ(l.item(l.ids().first())->name, QStringLiteral("b.jpg"));
    EXPECT_TRUE(l.walkDone());
    // No b.jpg exists in files, so an open request for it is answered with -1; the date pass has
    // to end all the same.
    ASSERT_TRUE(test::waitUntil([&] { return !l.readingDates(); }));
}

TEST_F(LibrarySafTest, ARetryStopsTheDatePassOfTheRunBefore) {
    test::LogCapture log;
    holdOpens = true;
    Library& l = make(SortSpec{SortField::taken, true, 1});
    l.open();
    native.deliverBatch(lastToken(), {safRow("dated.jpg", "content://d/dated.jpg", "", 1, 1),
                                      safRow("plain.jpg", "content://d/plain.jpg", "", 10, 5)},
                        true);
    const std::size_t oldOpen = lastCall("openFds");
    // The old pass's descriptors see the photo as it was; then it is replaced
    // by one without a date, which the next run finds changed.
    const QVariantList oldFds = openAll(native.calls[oldOpen].args);
    // Renaming a new file over the old name leaves the already open descriptors on the old
    // content. Writing into dated.jpg itself would have changed what they read.
    test::writeFile(files.filePath("new.jpg"), "no date any more");
    ASSERT_EQ(::rename(QFile::encodeName(files.filePath("new.jpg")).constData(),
                       QFile::encodeName(files.filePath("dated.jpg")).constData()),
              0);

    l.retry();
    // Size 16 and time 2 replace 1 and 1, which marks dated.jpg as changed; plain.jpg comes back
    // with the same values.
    native.deliverBatch(lastToken(), {safRow("dated.jpg", "content://d/dated.jpg", "", 16, 2),
                                      safRow("plain.jpg", "content://d/plain.jpg", "", 10, 5)},
                        true);
    const std::size_t newOpen = lastCall("openFds");
    ASSERT_NE(newOpen, oldOpen);
    // holdOpens is still set, so the test has to answer the new pass itself.
    native.reply(newOpen, ChannelReply::ok(openAll(native.calls[newOpen].args)));
    ASSERT_TRUE(test::waitUntil([&] { return !l.readingDates(); }));
    ASSERT_EQ(log.starting("TVLN_PERF saf_meta_done_ms=").size(), 1);

    // The old pass's answer comes last. Its descriptors are closed, and
    // nothing of it is read into the index.
    native.reply(oldOpen, ChannelReply::ok(oldFds));
    ASSERT_TRUE(test::waitUntil([&] { return closed.size() == opened.size(); }));
    // Let anything the old pass still does after closing run on this thread.
    QCoreApplication::processEvents();
    // The old pass opened its files first but closes them last, so the two lists agree only once
    // sorted.
    std::sort(closed.begin(), closed.end());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(closed, opened);
    EXPECT_EQ(lastCall("openFds"), newOpen);
    EXPECT_EQ(log.starting("TVLN_PERF saf_meta_done_ms=").size(), 1);
    EXPECT_FALSE(l.readingDates());
    // Undated now, the photo sorts by its modification time, after plain.jpg.
    l.setSort(SortSpec{SortField::taken, true, 1});
    ASSERT_EQ(l.ids().size(), 2);
    // Newest first, time 5 beats time 2. Had the old descriptors supplied the 2021 date, dated.jpg
    // would lead.
    EXPECT_EQ(l.item(l.ids().first())->name, QStringLiteral("plain.jpg"));
}

TEST_F(LibrarySafTest, EmptyTreeWithErrorsIsRetriedThenNeedsAccessAndKeepsOldRows) {
    test::LogCapture log;
    Library& l = make();
    l.open();
    native.deliverBatch(lastToken(), {safRow("a.jpg", "content://d/a.jpg", "", 1, 1)}, true);
    ASSERT_TRUE(test::waitUntil([&] { return !l.readingDates(); }));

    l.retry();
    for (int n = 1; n <= 4; ++n) {
        // Counted before the batch, so that the check below also catches a scan started too early,
        // without waiting for the delay.
        const auto calls = native.calls.size();
        native.deliverBatch(lastToken(), {}, true, 2);
        if (n <= 3) {
            EXPECT_EQ(log.starting(QStringLiteral("TVLN scan retry %1 (root unreadable=true, found=0)").arg(n)).size(), 1);
            // The delay grows by 400 with each attempt: 400, 800, then 1200. The fourth empty
            // answer starts no further wait and ends in needsAccess().
            sched.advance(n * 400);
            EXPECT_EQ(native.calls.size(), calls + 1) << "retry " << n;
        }
    }
    EXPECT_TRUE(l.needsAccess());
    EXPECT_EQ(l.error(), QStringLiteral("Can't read this folder."));
    // An empty answer with errors deleted nothing.
    EXPECT_EQ(l.ids().size(), 1);
}

TEST_F(LibrarySafTest, WithoutANativeSideTheRunEndsWithAnError) {
    auto channel = makeUnconnectedChannel(QString::fromLatin1(AndroidBridge::kChannelName));
    AndroidBridge desktop(*channel);
    lib = std::make_unique<Library>(MediaSource{SourceType::saf, "content://tree/root", "Camera"}, SortSpec{}, sched,
                                    data.path(), nullptr, &desktop);
    lib->open();
    ASSERT_TRUE(test::waitUntil([&] { return lib->error().has_value(); }));
    EXPECT_FALSE(lib->scanning());
    EXPECT_FALSE(lib->readingDates());
    // The library holds a pointer to desktop, a local that dies when this body ends, before
    // TearDown() runs; it has to go first.
    lib.reset();
}

}  // namespace
}  // namespace tovalin
