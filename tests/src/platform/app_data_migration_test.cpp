/*
 * Runs migrateAppData on real folders inside a temporary directory and reads the files back. The
 * returned number counts the files copied, so 0 stands for nothing done. The cases turn on what
 * the two folders hold beforehand: a legacy folder without settings.ini is passed over, and files
 * already in the current folder win.
 */
#include "src/platform/app_data_migration.h"

#include "src/platform/key_value_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Migration : public ::testing::Test {
protected:
    // These only build paths. Neither folder exists until a test writes into it, so a test can
    // start without one.
    QString legacy() const { return QDir(_dir.path()).filePath(QStringLiteral("Tovalin Media Viewer")); }
    QString current() const { return QDir(_dir.path()).filePath(QStringLiteral("Tovalin Player")); }
    QString in(const QString& root, const char* rel) const { return QDir(root).filePath(QString::fromUtf8(rel)); }
    QTemporaryDir _dir;
};

TEST_F(Migration, NothingWithoutALegacyFolderOrItsSettings) {
    EXPECT_EQ(migrateAppData(legacy(), current()), 0);
    test::writeFile(in(legacy(), "index_1.sqlite"), "db");
    EXPECT_EQ(migrateAppData(legacy(), current()), 0);
    EXPECT_FALSE(QFileInfo::exists(current()));
}

// The count of 2 stands for settings.ini and index_2.sqlite; the empty folder is created too but
// not counted.
TEST_F(Migration, CopiesTheWholeTreeOnceAndNeverTouchesTheLegacyFolder) {
    test::writeFile(in(legacy(), "settings.ini"), "[General]\nsort=name:asc:1\n");
    test::writeFile(in(legacy(), "sub/deeper/index_2.sqlite"), "db2");
    QDir().mkpath(in(legacy(), "empty"));
    EXPECT_EQ(migrateAppData(legacy(), current()), 2);
    EXPECT_EQ(readAll(in(current(), "sub/deeper/index_2.sqlite")), "db2");
    EXPECT_TRUE(QFileInfo(in(current(), "empty")).isDir());
    EXPECT_EQ(readAll(in(legacy(), "settings.ini")), "[General]\nsort=name:asc:1\n");
    test::writeFile(in(legacy(), "later.txt"), "x");
    EXPECT_EQ(migrateAppData(legacy(), current()), 0) << "the current folder is in use now";
    EXPECT_FALSE(QFileInfo::exists(in(current(), "later.txt")));
}

// A current folder that exists but has no settings.ini yet is still filled. Of the two legacy
// files only settings.ini is copied, hence 1.
TEST_F(Migration, KeepsFilesTheCurrentFolderAlreadyHas) {
    test::writeFile(in(legacy(), "settings.ini"), "old");
    test::writeFile(in(legacy(), "index_3.sqlite"), "old-db");
    test::writeFile(in(current(), "index_3.sqlite"), "new-db");
    EXPECT_EQ(migrateAppData(legacy(), current()), 1);
    EXPECT_EQ(readAll(in(current(), "index_3.sqlite")), "new-db");
    EXPECT_EQ(readAll(in(current(), "settings.ini")), "old");
}

// The trailing slash makes the two paths differ as text while they name the same folder.
TEST_F(Migration, SamePathIsNotMigrated) {
    test::writeFile(in(legacy(), "settings.ini"), "x");
    EXPECT_EQ(migrateAppData(legacy(), legacy() + QStringLiteral("/")), 0);
}

}  // namespace
}  // namespace tovalin
