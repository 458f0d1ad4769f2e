// The launcher entry that desktops read: it must offer the program for every
// format it shows, and its "Music" action must open the music screen.
#include "src/formats.h"

#include <QFile>
#include <QMimeDatabase>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// The keys of one group of a desktop entry file.
QHash<QString, QString> desktopGroup(const QString& path, const QString& group) {
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
        } else if (inGroup && line.contains(QLatin1Char('='))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
        }
    }
    return keys;
}

const QString kEntry = QStringLiteral(TVL_SOURCE_DIR "/host/linux/tovalin.desktop");

TEST(DesktopEntry, ListsTheMimeTypeOfEveryShownFormat) {
    const auto main = desktopGroup(kEntry, QStringLiteral("Desktop Entry"));
    ASSERT_FALSE(main.isEmpty()) << "cannot read " << kEntry.toStdString();
    const QStringList listed = main.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QSet<QString> mimes(listed.begin(), listed.end());
    ASSERT_TRUE(mimes.contains(QStringLiteral("inode/directory")));

    QMimeDatabase db;
    for (const FormatInfo& format : formatTable()) {
        for (const QString& ext : format.extensions) {
            const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
            // Names the desktop's database does not know cannot be associated.
            if (type.isDefault()) continue;
            bool covered = mimes.contains(type.name());
            for (const QString& alias : type.aliases()) covered = covered || mimes.contains(alias);
            EXPECT_TRUE(covered) << "." << ext.toStdString() << " is " << type.name().toStdString();
        }
    }
}

TEST(DesktopEntry, MatchesTheMediaControlsNameAndOffersMusic) {
    const auto main = desktopGroup(kEntry, QStringLiteral("Desktop Entry"));
    EXPECT_EQ(main.value(QStringLiteral("Name")), QStringLiteral("Tovalin Player"));
    EXPECT_TRUE(main.value(QStringLiteral("Exec")).startsWith(QStringLiteral("tovalin ")));
    EXPECT_TRUE(main.value(QStringLiteral("Actions")).split(QLatin1Char(';')).contains(QStringLiteral("Music")));
    const auto music = desktopGroup(kEntry, QStringLiteral("Desktop Action Music"));
    EXPECT_EQ(music.value(QStringLiteral("Name")), QStringLiteral("Music"));
    EXPECT_EQ(music.value(QStringLiteral("Exec")), QStringLiteral("tovalin --music"));
}

// The launcher names its icon by the installed file's name in the icon theme.
TEST(DesktopEntry, NamesTheInstalledIcon) {
    const QString icon = desktopGroup(kEntry, QStringLiteral("Desktop Entry")).value(QStringLiteral("Icon"));
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_FALSE(icon.contains(QLatin1Char('/')) || icon.contains(QLatin1Char('.'))) << icon.toStdString();
    EXPECT_TRUE(QFile::exists(QStringLiteral(TVL_SOURCE_DIR "/app/assets/icons/") + icon + QStringLiteral(".svg")));
}

}  // namespace
}  // namespace tovalin
