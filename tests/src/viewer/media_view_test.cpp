/*
 * Shows single MediaView pages in real windows and checks what each kind of file ends up as: a
 * framed picture, a message card or an asynchronously loaded image. The item's extension and size
 * steer the first choice, and the decode result, arriving later through the shared PictureLoader
 * or the AsyncImage, settles the rest. The tests therefore wait for a state before they look at
 * the widgets. They also check that a page uses the viewer's zoom controller only while it is the
 * current one.
 */
#include "src/viewer/async_image.h"
#include "src/viewer/media_view.h"
#include "src/viewer/message_card.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/viewer_fixture.h"
#include "src/viewer/zoom.h"
#include "src/viewer/zoomable_image.h"
#include "support/test_support.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// The longest side is multiplied by the pixel ratio and kept between 1024 and 4096: 1280 * 1.25 is
// 1600, 800 is raised to 1024, and 3840 * 1.5 is 5760, cut to 4096.
TEST(MaxDimFor, TheWindowsLongestSideInDevicePixelsWithinLimits) {
    EXPECT_EQ(MediaView::maxDimFor({1920, 1080}, 1.0), 1920);
    EXPECT_EQ(MediaView::maxDimFor({800, 600}, 1.0), 1024);
    EXPECT_EQ(MediaView::maxDimFor({3840, 2160}, 1.5), 4096);
    EXPECT_EQ(MediaView::maxDimFor({1080, 1920}, 1.0), 1920) << "portrait windows count their height";
    EXPECT_EQ(MediaView::maxDimFor({1280, 720}, 1.25), 1600);
}

class MediaViewTest : public ::testing::Test {
protected:
    MediaItem item(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        test::writeFile(path, bytes);
        // The extension is the lower-case text after the last dot. A name with no dot, or with its
        // only dot in front, has none.
        const qsizetype dot = name.lastIndexOf('.');
        return MediaItem{++lastId, path, name, QString(), dot > 0 ? name.mid(dot + 1).toLower() : QString(),
                         bytes.size()};
    }
    std::unique_ptr<MediaView> show(const MediaItem& it) {
        auto view = std::make_unique<MediaView>(it, loader);
        view->resize(640, 480);
        view->show();
        // An expectation, not an assertion, because this function has to return the view either
        // way.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    QTemporaryDir dir;
    // Shared by the pages of one test, so what one page decoded is there for the next. Declared
    // after dir, it is destroyed before the files are removed.
    PictureLoader loader{64 << 20};
    qint64 lastId = 0;
};

TEST_F(MediaViewTest, EachFailureShowsItsCard) {
    const QByteArray jpeg = test::encoded(test::solid({16, 16}, Qt::red), "JPEG");
    struct Case {
        const char* trap;
        QString name;
        QByteArray bytes;
        MediaView::Content content;
        QString title, message;
    } cases[] = {
        {"an empty photo", "empty.jpg", {}, MediaView::Content::emptyFile, "Can't open this file",
         "empty.jpg\nThe file is empty."},
        {"an empty video gets the same card, not a player", "empty.mp4", {}, MediaView::Content::emptyFile,
         "Can't open this file", "empty.mp4\nThe file is empty."},
        {"an unsupported format", "layers.psd", "8BPS", MediaView::Content::unsupported,
         "Unsupported format: .psd", "layers.psd\nSee Menu \u2192 Supported formats."},
        {"an unknown extension", "notes.xyz1", "x", MediaView::Content::unsupported, "Unsupported format: .xyz1",
         "notes.xyz1\nSee Menu \u2192 Supported formats."},
        {"no extension at all", "README", "x", MediaView::Content::unsupported, "Unsupported format: .?",
         "README\nSee Menu \u2192 Supported formats."},
        {"a damaged jpeg", "broken.jpg", "\xff\xd8\xff not a picture", MediaView::Content::decodeError,
         "Can't open this file (.jpg)", "broken.jpg\nIt may be damaged or not really a .jpg file."},
        {"a png that is really a text file", "fake.png", "hello", MediaView::Content::decodeError,
         "Can't open this file (.png)", "fake.png\nIt may be damaged or not really a .png file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        auto view = show(item(c.name, c.bytes));
        // A damaged file is recognised only once its decode has failed, so the content is waited
        // for, not read at once.
        ASSERT_TRUE(test::waitUntil([&] { return view->content() == c.content; }))
            << int(view->content());
        ASSERT_NE(view->card(), nullptr);
        EXPECT_EQ(view->card()->title(), c.title);
        EXPECT_EQ(view->card()->message(), c.message);
        // The card's strings could be right without being shown, so the label itself is looked up
        // too.
        auto* title = view->findChild<QLabel*>(QStringLiteral("messageTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), c.title);
    }
    Q_UNUSED(jpeg);
}

TEST_F(MediaViewTest, APhotoIsDecodedAtMaxDimAndFramedAndAFailedOneIsAskedForAgainOnANewPage) {
    const MediaItem photo = item("wide.jpg", test::encoded(test::solid({3000, 1500}, Qt::blue), "JPEG"));
    auto view = show(photo);
    // The page knows from the start that it will be a picture; the pixels come later.
    ASSERT_EQ(view->content(), MediaView::Content::picture);
    ASSERT_NE(view->image(), nullptr);
    // Taken from the window as it really is, since the platform need not grant exactly 640x480.
    const int maxDim = MediaView::maxDimFor(view->window()->size(), view->devicePixelRatioF());
    // The fitted copy may show first, with libjpeg's larger half; the picture
    // at its decode width follows.
    ASSERT_TRUE(test::waitUntil([&] { return view->image()->picture().image.width() == maxDim; }));
    // The cache looks pictures up by key, so a differing key would leave the prefetched picture
    // unused and decode the file twice.
    EXPECT_EQ(view->request()->key(), MediaView::requestFor(photo, maxDim, {})->key())
        << "the viewer's prefetch asks for exactly what the page asks for";

    const MediaItem broken = item("broken.jpg", QByteArray("\xff\xd8 broken"));
    QSignalSpy failed(&loader, &PictureLoader::failed);
    auto first = show(broken);
    ASSERT_TRUE(test::waitUntil([&] { return failed.count() == 1; }));
    // The first page is gone before the second is made, so the second failure can only come from
    // the new page's request.
    first.reset();
    auto again = show(broken);
    ASSERT_TRUE(test::waitUntil([&] { return failed.count() == 2; })) << "paging back decodes again";
}

TEST_F(MediaViewTest, OnlyTheCurrentPageZoomsWithTheViewersController) {
    auto view = show(item("a.png", test::encoded(test::solid({64, 48}, Qt::green), "PNG")));
    ZoomController viewers;
    int swipes = 0;
    view->setCurrent(true, &viewers, [&](int) { ++swipes; }, {});
    // Addresses are compared, because the page has to share the viewer's controller itself, not
    // hold one in the same state.
    EXPECT_EQ(&view->image()->controller(), &viewers);
    EXPECT_TRUE(view->image()->hasEdgeSwipe());
    // The viewer's controller is zoomed before the page gives it up. Finding the page unzoomed
    // afterwards shows that it no longer follows that controller.
    zoomAt(viewers, {0, 0}, {640, 480}, 2);
    view->setCurrent(false, nullptr, {}, {});
    EXPECT_NE(&view->image()->controller(), &viewers);
    EXPECT_FALSE(isZoomed(view->image()->controller())) << "a page that is not current shows its picture unzoomed";
    EXPECT_FALSE(view->image()->hasEdgeSwipe());
}

TEST_F(MediaViewTest, TiffComesFromTheDecodePipelineIntoTheSameFrame) {
    // The length of 11 is given because the text contains a zero byte, where a plain C string
    // would end.
    auto broken = show(item("scan.tif", QByteArray("II*\0garbage", 11)));
    EXPECT_EQ(broken->content(), MediaView::Content::asyncPicture);
    EXPECT_EQ(broken->objectName(), QStringLiteral("a%1").arg(broken->item().id));
    ASSERT_NE(broken->asyncImage(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return broken->asyncImage()->state() == AsyncImage::State::failed; }));
    auto* title = broken->findChild<QLabel*>(QStringLiteral("messageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Can't open this file (.tif)"));
    EXPECT_FALSE(broken->showsPicture());

    const QByteArray tiffBytes = test::encoded(test::solid({40, 30}, Qt::magenta), "TIFF");
    // Writing TIFF depends on an image plugin. Without it the rest is skipped, but the broken file
    // has been checked by then.
    if (tiffBytes.isEmpty()) GTEST_SKIP() << "no TIFF writer here";
    auto good = show(item("scan2.tiff", tiffBytes));
    ZoomController viewers;
    // Called before the picture is waited for, so the page has to remember the controller until it
    // builds the frame.
    good->setCurrent(true, &viewers, [](int) {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return good->showsPicture(); }));
    ASSERT_NE(good->image(), nullptr);
    EXPECT_EQ(&good->image()->controller(), &viewers) << "the frame made later still gets the viewer's zoom";
    EXPECT_EQ(good->image()->picture().image.size(), QSize(40, 30));
}

}  // namespace
}  // namespace tovalin
