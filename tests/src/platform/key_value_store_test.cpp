#include "src/platform/key_value_store.h"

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
    const QByteArray garbage("\x00\xff[[[\n=\n\x01lastSource", 19);
    test::writeFile(path, garbage);
    {
        auto store = openSettingsStore(dir.path());
        EXPECT_FALSE(store->getString(QStringLiteral("lastSource")));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

}  // namespace
}  // namespace tovalin
