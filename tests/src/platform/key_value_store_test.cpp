/*
 * Tests the settings store through its file: values are written by one store, then read by a
 * second store or as plain text. Each change is expected on disk when the call returns, with no
 * separate flush. When writing fails, the store goes on answering from memory, raises
 * writeFailing, and logs once until a write succeeds again. The failure test switches the folder
 * between unwritable and writable to take the store through that cycle twice.
 */
#include "src/platform/key_value_store.h"

#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(SettingsStore, EveryWriteIsOnDiskWhenItReturns) {
    QTemporaryDir dir;
    auto store = openSettingsStore(dir.path());
    store->setString(QStringLiteral("a.b"), QStringLiteral("x=1;y"));
    // Lists with no item and with one item are the edge cases: the first must stay distinct from a
    // missing key, the second must come back as a list and not as a plain text.
    store->setStringList(QStringLiteral("list"), {});
    store->setStringList(QStringLiteral("one"), {QStringLiteral("only")});
    store->setBool(QStringLiteral("flag"), true);
    // A second store over the same file sees it without the first closing.
    auto other = openSettingsStore(dir.path());
    EXPECT_EQ(other->getString(QStringLiteral("a.b")), QStringLiteral("x=1;y"));
    EXPECT_EQ(other->getStringList(QStringLiteral("list")), QStringList());
    EXPECT_EQ(other->getStringList(QStringLiteral("one")), QStringList{QStringLiteral("only")});
    EXPECT_EQ(other->getBool(QStringLiteral("flag")), true);
    EXPECT_FALSE(other->getStringList(QStringLiteral("missing")));
    EXPECT_FALSE(other->getBool(QStringLiteral("a.b"))) << "a text is not a boolean";
}

TEST(SettingsStore, ACorruptFileReadsAsEmptyAndIsLeftAloneUntilAWrite) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(settingsFileName());
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The bytes include the very key that is asked for below, so a lenient parse might find
    // it.
    const QByteArray garbage("\x00\xff[[[\n=\n\x01lastSource", 19);
    test::writeFile(path, garbage);
    {
        // The store is destroyed at the end of this block, before the file is compared, so a write
        // on closing would be caught as well.
        auto store = openSettingsStore(dir.path());
        EXPECT_FALSE(store->getString(QStringLiteral("lastSource")));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

// Returns an empty text when the file cannot be opened, so a check that something is absent proves
// little unless others find their text.
QString fileText(const QString& folder) {
    QFile f(QDir(folder).filePath(settingsFileName()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(SettingsStore, AFailedWriteIsReportedOnceKeptInMemoryAndWrittenWithTheNextChange) {
    QTemporaryDir dir;
    // A subfolder is used so that the rights of the temporary directory itself stay as they are.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("app"));
    auto store = openSettingsStore(folder);
    store->setString(QStringLiteral("keep"), QStringLiteral("1"));
    store->setString(QStringLiteral("gone"), QStringLiteral("1"));
    ASSERT_FALSE(store->writeFailing());

    test::LogCapture log;
    test::makeFolderUnwritable(folder);
    store->setString(QStringLiteral("queue"), QStringLiteral("q1"));
    EXPECT_TRUE(store->writeFailing());
    // Removing is a change like any other: it fails quietly here, yet the key must be gone from
    // memory and must not return with the later write.
    store->remove(QStringLiteral("gone"));
    store->setString(QStringLiteral("queue"), QStringLiteral("q2"));
    EXPECT_TRUE(store->writeFailing());
    EXPECT_EQ(log.starting(QStringLiteral("TVLN settings could not be written")).size(), 1)
        << "reported once while it keeps failing";
    EXPECT_EQ(store->getString(QStringLiteral("queue")), QStringLiteral("q2")) << "kept in memory";
    EXPECT_EQ(store->getString(QStringLiteral("keep")), QStringLiteral("1"));
    EXPECT_FALSE(store->getString(QStringLiteral("gone")));

    // The disk comes back empty (the old file is lost): the next change writes
    // every value, not only itself.
    test::makeFolderWritableAgain(folder);
    // Only `flag` is set, but queue and keep have to reach the file with it.
    store->setBool(QStringLiteral("flag"), true);
    EXPECT_FALSE(store->writeFailing());
    const QString text = fileText(folder);
    EXPECT_TRUE(text.contains(QStringLiteral("queue=q2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("keep=1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("flag=true"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("gone"))) << text.toStdString();

    test::makeFolderUnwritable(folder);
    store->setString(QStringLiteral("queue"), QStringLiteral("q3"));
    EXPECT_TRUE(store->writeFailing());
    // The capture has run since the first failure, so the total is 2: one line for q1 and one for
    // q3, with the successful write between them.
    EXPECT_EQ(log.starting(QStringLiteral("TVLN settings could not be written")).size(), 2)
        << "a failure after a success is reported again";
}

}  // namespace
}  // namespace tovalin
