/*
 * Checks the text and order that the supported-formats screen derives from formatTable(). Most
 * expectations come from the table itself, through row() or by walking it in order, while a few
 * subtitles are pinned as literals to fix the spacing and line breaks. The target system goes in
 * as a string, so the Windows wording is tested on Linux too.
 */
#include "screens/supported_formats_screen.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

const FormatInfo& row(const char* id) {
    for (const FormatInfo& f : formatTable())
        if (f.id == QLatin1String(id)) return f;
    // The result is a reference into the table, so an unknown id has nothing to return; the
    // exception ends the test with the id as its message.
    throw std::runtime_error(id);
}

TEST(SupportedFormats, SubtitlesJoinTheExtensionsAndTheNote) {
    EXPECT_EQ(SupportedFormatsScreen::subtitleFor(row("jpeg"), "linux"),
              QStringLiteral(".jpg  .jpeg  .jpe  .jfif\nEXIF rotation respected"));
    EXPECT_EQ(SupportedFormatsScreen::subtitleFor(row("bmp"), "linux"), QStringLiteral(".bmp  .dib"))
        << "an empty note leaves one line";
    EXPECT_EQ(SupportedFormatsScreen::subtitleFor(row("raw"), "linux").split('\n').first(),
              QStringLiteral(".cr2  .nef  .nrw  .arw  .srf  .sr2  .orf  .pef  .srw  .rw2  .raf"));
    for (const char* id : {"heic", "heif", "avif"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(SupportedFormatsScreen::subtitleFor(row(id), "windows")
                        .endsWith("\nNot yet on Windows (coming with libheif)"));
        EXPECT_TRUE(SupportedFormatsScreen::subtitleFor(row(id), "linux").endsWith("\n" + row(id).note))
            << "other systems show the table's own note";
    }
    // This holds in a Linux build, so the suite expects to run on one.
    EXPECT_EQ(currentTargetOs(), QStringLiteral("linux"));
}

TEST(SupportedFormats, ListsPhotosThenVideosThenEverythingElseAndCloses) {
    int closed = 0;
    SupportedFormatsScreen screen([&] { ++closed; }, QStringLiteral("windows"));
    screen.resize(600, 800);
    screen.show();
    QStringList seen;
    // The comparison below is ordered, so it relies on findChildren walking the widget tree in
    // layout order.
    for (QLabel* l : screen.findChildren<QLabel*>())
        if (l->objectName() == "section" || l->objectName() == "rowTitle") seen << l->text();
    QStringList want{"Photos"};
    for (const FormatInfo& f : formatTable())
        if (f.kind == MediaKind::image) want << f.label;
    want << "Videos";
    for (const FormatInfo& f : formatTable())
        if (f.kind == MediaKind::video) want << f.label;
    want << "Everything else";
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(screen.findChildren<QLabel*>("rowSubtitle").back()->text().startsWith(
        "Other image and video types (for example .psd, .svg, .cr3, .wmv, .3gp) are listed and shown as "
        "\"Unsupported format\"."));
    EXPECT_EQ(screen.findChild<QLabel*>("title")->text(), QStringLiteral("Supported formats"));

    QTest::mouseClick(screen.findChild<QToolButton*>("back"), Qt::LeftButton);
    QTest::keyClick(&screen, Qt::Key_Escape);
    // The callback merely counts and leaves the screen up, so Escape still reaches it after the
    // click: one call each.
    EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace tovalin
