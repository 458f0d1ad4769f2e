// The launcher entry and the software-centre description that desktops read:
// the entry must offer the program for every format it shows, its "Music"
// action must open the music screen, and both files must pass the desktop's
// own validators.
#include "src/formats.h"
#include "support/test_support.h"

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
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

const QString kMetainfo = QStringLiteral(TVL_SOURCE_DIR "/host/linux/tovalin.metainfo.xml");

TEST(DesktopEntry, PassesTheValidators) {
    struct Case {
        const char* program;
        QStringList args;
    };
    const Case cases[] = {
        {"desktop-file-validate", {kEntry}},
        // The component id stays the launcher entry's name, which the media
        // controls announce as well, rather than a reverse-DNS name.
        {"appstreamcli",
         {QStringLiteral("validate"), QStringLiteral("--no-net"),
          QStringLiteral("--override=cid-desktopapp-is-not-rdns=info"), kMetainfo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const QString program = QString::fromLatin1(c.program);
        if (!test::haveProgram(program)) {
            ADD_FAILURE() << c.program << " is missing: scripts/setup installs it";
            continue;
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        // Hints are fine; an error or a warning is not.
        EXPECT_FALSE(out.contains(QStringLiteral("error:")) || out.contains(QStringLiteral("\nW:")) ||
                     out.startsWith(QStringLiteral("W:")))
            << out.toStdString();
    }
}

// The software centre offers the program for the same types as the launcher
// entry, and names the version being built as the latest release.
TEST(DesktopEntry, MetainfoAgreesWithTheEntryAndTheBuild) {
    QFile file(kMetainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QSet<QString> mediatypes;
    QString launchable;
    QString firstRelease;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("mediatype")) mediatypes.insert(xml.readElementText());
        else if (xml.name() == QLatin1String("launchable")) launchable = xml.readElementText();
        else if (xml.name() == QLatin1String("release") && firstRelease.isEmpty())
            firstRelease = xml.attributes().value(QLatin1String("version")).toString();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    const QStringList listed = desktopGroup(kEntry, QStringLiteral("Desktop Entry"))
                                   .value(QStringLiteral("MimeType"))
                                   .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_EQ(mediatypes, QSet<QString>(listed.begin(), listed.end()));
    EXPECT_EQ(launchable, QStringLiteral("tovalin.desktop"));

    QFile cmake(QStringLiteral(TVL_SOURCE_DIR "/CMakeLists.txt"));
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral("project\\(tovalin VERSION ([0-9.]+)")).match(QString::fromUtf8(cmake.readAll()));
    ASSERT_TRUE(version.hasMatch());
    EXPECT_EQ(firstRelease, version.captured(1));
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
