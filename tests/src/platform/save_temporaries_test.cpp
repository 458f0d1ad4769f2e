/*
 * Checks which neighbours of a settings file are removed as leftovers of interrupted writes. The
 * first test ages a set of files, cleans up once for settings.ini and looks at what survives. The
 * second shows that opening the settings store performs this clean-up and keeps the stored values.
 */
#include "src/platform/save_temporaries.h"

#include "src/platform/key_value_store.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Writes the content first and sets the time afterwards, since a later write would renew it. A
// failed ASSERT leaves this helper but not the calling test.
void writeAged(const QString& path, qint64 ageSecs) {
    test::writeFile(path, QByteArray("x"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSecs), QFileDevice::FileModificationTime));
}

TEST(SaveTemporaries, OnlyOldLeftoversOfTheFileItselfGo) {
    struct Case {
        const char* name;
        qint64 ageSecs;
        bool removed;
    };
    // To go, a name must be the file's own name, a dot and exactly six letters or digits, and the
    // file must be old: 3600 s is enough, 5 s is not.
    const Case cases[] = {
        {"settings.ini.Ab3dE9", 3600, true},                   // a write killed before its rename
        {"settings.ini.k2Lm0Q", 5, false},                     // a write in progress elsewhere
        {"settings.ini", 3600, false},                         // the file itself
        {"settings.ini.lock", 3600, false},                    // four letters: not a temporary
        {"settings.ini.Ab3dE97", 3600, false},                 // seven
        {"settings.ini.Ab-dE9", 3600, false},                  // not letters and digits
        {"settings.ini.broken-20250101-000000", 3600, false},  // a store set aside
        {"other.ini.Ab3dE9", 3600, false},                     // another file's
    };
    QTemporaryDir dir;
    for (const Case& c : cases) writeAged(QDir(dir.path()).filePath(QString::fromLatin1(c.name)), c.ageSecs);

    // All the files exist before this single call, so the count of 1 covers the whole table.
    EXPECT_EQ(removeStaleSaveTemporaries(QDir(dir.path()).filePath(QStringLiteral("settings.ini"))), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFile::exists(QDir(dir.path()).filePath(QString::fromLatin1(c.name))), !c.removed);
    }
}

TEST(SaveTemporaries, OpeningTheSettingsClearsWhatAKilledWriteLeftAndKeepsTheValues) {
    QTemporaryDir dir;
    openSettingsStore(dir.path())->setString(QStringLiteral("k"), QStringLiteral("v"));
    const QString leftover = QDir(dir.path()).filePath(settingsFileName() + QStringLiteral(".Zq81xP"));
    // The value is already stored at this point, so the next open meets both a valid file and an
    // old leftover.
    writeAged(leftover, 600);
    const auto store = openSettingsStore(dir.path());
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_EQ(store->getString(QStringLiteral("k")), QStringLiteral("v"));
}

}  // namespace
}  // namespace tovalin
