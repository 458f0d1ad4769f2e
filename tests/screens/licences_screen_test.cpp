/*
 * Checks the licence table, the texts and versions behind it, the registered entries, and the
 * screen that shows them. The first tests call the free functions directly; the last drives a
 * shown LicencesScreen with mouse and keys and follows its page count as pages open and close.
 * Expected versions depend on whether libheif loads on the machine, so that test asks LibHeif
 * first and picks its expectations from the answer.
 */
#include "screens/licences_screen.h"

#include "src/native/libheif.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Throws for an unknown name, so a misspelt one fails the calling test instead of going on with an
// empty component.
const LicenceComponent& component(const QString& name) {
    for (const LicenceComponent& c : licenceComponents())
        if (c.name == name) return c;
    throw std::runtime_error("no such component");
}

TEST(Licences, TableOrderAndTexts) {
    QStringList names;
    for (const LicenceComponent& c : licenceComponents()) {
        names << c.name;
        const std::optional<QString> text = loadLicenceText(c.file);
        // Ends the test on a missing text, because the next line dereferences the optional.
        ASSERT_TRUE(text.has_value()) << c.file.toStdString();
        // A length over 1000 rules out an empty or stub text.
        EXPECT_GT(text->size(), 1000);
    }
    // Compares names and order exactly, so a new component means changing this list and the count
    // of 7 in the screen test.
    EXPECT_EQ(names, QStringList({"FFmpeg", "mpv (libmpv)", "libheif", "libde265", "dav1d", "FriBidi", "Mbed TLS"}));
    EXPECT_TRUE(loadLicenceText(QStringLiteral("LGPL-3.0.txt"))->contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")));
    EXPECT_TRUE(loadLicenceText(QStringLiteral("LGPL-2.1.txt"))->contains(QStringLiteral("Version 2.1")));
    EXPECT_TRUE(loadLicenceText(QStringLiteral("Apache-2.0.txt"))->contains(QStringLiteral("Apache License")));
    EXPECT_TRUE(loadLicenceText(QStringLiteral("dav1d-BSD-2-Clause.txt"))->contains(QStringLiteral("Redistribution")));
    EXPECT_FALSE(loadLicenceText(QStringLiteral("missing.txt")).has_value());
}

TEST(Licences, VersionsAskTheLoadedLibrariesFirst) {
    EXPECT_EQ(versionFor(component(QStringLiteral("FFmpeg"))), QStringLiteral("n6.0"));
    const QString heif = versionFor(component(QStringLiteral("libheif")));
    const QString de265 = versionFor(component(QStringLiteral("libde265")));
    if (const LibHeif* lib = LibHeif::instance()) {
        EXPECT_EQ(heif, lib->version());
        // A missing version becomes an empty string here, which the next check then rejects.
        EXPECT_EQ(de265, LibHeif::de265Version().value_or(QString()));
        EXPECT_FALSE(de265.isEmpty());
    } else {
        // No fallback table entry for this system.
        EXPECT_EQ(heif, QStringLiteral("not bundled on this platform"));
        EXPECT_EQ(de265, QStringLiteral("not bundled on this platform"));
    }
    // dav1d has its own lookup with its own fallback, so it is checked apart from the two branches
    // above.
    EXPECT_EQ(versionFor(component(QStringLiteral("dav1d"))),
              LibHeif::dav1dVersion().value_or(QStringLiteral("not bundled on this platform")));
}

TEST(Licences, RegisteredOncePerComponentWithParagraphs) {
    registerNativeLicences();
    // The second call is deliberate: the size check below fails if registering again adds
    // duplicates.
    registerNativeLicences();
    const std::vector<LicenceEntry> entries = registeredLicences();
    ASSERT_EQ(entries.size(), licenceComponents().size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].packages, QStringList{licenceComponents()[i].name});
        EXPECT_GT(entries[i].paragraphs.size(), 3);
        // Each paragraph has to be a single line, so wrapped lines of the licence text must have
        // been joined.
        for (const QString& p : entries[i].paragraphs) EXPECT_FALSE(p.contains(QLatin1Char('\n')));
    }
}

TEST(LicencesScreen, RowsOpenTheirTextAndBackReturns) {
    LicencesScreen screen;
    screen.resize(800, 600);
    screen.show();
    QSignalSpy closed(&screen, &LicencesScreen::closed);

    auto* row = screen.findChild<QWidget*>(QStringLiteral("licence:FFmpeg"));
    ASSERT_NE(row, nullptr);
    QStringList rowText;
    for (QLabel* l : row->findChildren<QLabel*>()) rowText << l->text();
    EXPECT_TRUE(rowText.contains(QStringLiteral("FFmpeg  \u00B7  LGPL-3.0-or-later")));
    EXPECT_TRUE(rowText.contains(QStringLiteral("Video and audio decoding (inside libmpv)\nVersion: n6.0")));

    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(screen.pageCount(), 2);
    auto* title = screen.currentPage()->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("FFmpeg \u00B7 LGPL-3.0-or-later"));
    auto* text = screen.currentPage()->findChild<QPlainTextEdit*>(QStringLiteral("licenceText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->font().pointSize(), 12);

    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_EQ(screen.pageCount(), 1);
    // Escape on a text goes back to the list, from two pages to one, and emits nothing. The signal
    // comes when back() is called with a single page left.
    EXPECT_EQ(closed.count(), 0);
    screen.back();
    EXPECT_EQ(closed.count(), 1);

    // The toolkit row lists every registered licence.
    registerNativeLicences();
    auto* toolkit = screen.findChild<QWidget*>(QStringLiteral("toolkitLicences"));
    ASSERT_NE(toolkit, nullptr);
    QTest::mouseClick(toolkit, Qt::LeftButton);
    ASSERT_EQ(screen.pageCount(), 2);
    QStringList packages;
    for (QLabel* l : screen.currentPage()->findChildren<QLabel*>(QStringLiteral("package"))) packages << l->text();
    // One label for each of the seven components in the table.
    EXPECT_EQ(packages.size(), 7);
    EXPECT_NE(screen.currentPage()->findChild<QWidget*>(QStringLiteral("aboutQt")), nullptr);

    // Once the screen is gone from view, a text that arrives opens nothing.
    screen.back();
    screen.hide();
    EXPECT_FALSE(screen._showText(component(QStringLiteral("dav1d"))));
    EXPECT_EQ(screen.pageCount(), 1);
}

}  // namespace
}  // namespace tovalin
