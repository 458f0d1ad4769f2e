/*
 * Runs a viewer over a library on a temporary folder and drives it with synthetic input and fake
 * time. A test first writes its files, then calls open, which builds the library and the viewer on
 * one scheduler and waits for indexing to end. The input and label helpers need the viewer that
 * open creates. Callbacks from the viewer end up in sorts and calls, where tests read them.
 */
#include "viewer_screen_fixture.h"

#include "src/scan_worker.h"
#include "src/viewer/media_view.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>

namespace tovalin::test {

// The viewer goes first because it was built on *lib. The workers must end before the temporary
// folders are removed with the fixture.
void ViewerFixture::TearDown() {
    viewer.reset();
    lib.reset();
    EXPECT_TRUE(waitUntil([] { return ScanRun::runningWorkers() == 0; }));
}

void ViewerFixture::photos(int count) {
    for (int i = 1; i <= count; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        // The remainder keeps the hue within 0 to 359: photo 8 gives 376, which becomes 16.
        image.fill(QColor::fromHsv((i * 47) % 360, 200, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        // Two digits keep name order equal to number order up to p99.jpg.
        file(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), bytes);
    }
}

void ViewerFixture::file(const QString& name, const QByteArray& bytes) {
    writeFile(QDir(root.path()).filePath(name), bytes);
}

ViewerScreen& ViewerFixture::open(SortSpec sort, QString rootPath) {
    if (rootPath.isEmpty()) rootPath = root.path();
    lib = std::make_unique<Library>(MediaSource{SourceType::filesystem, rootPath, QStringLiteral("Holiday")}, sort,
                                    sched, data.path());
    ViewerScreen::Callbacks callbacks;
    // Plays the application's part: the chosen spec is recorded and then handed to the library.
    callbacks.onSort = [this](const SortSpec& s) {
        sorts.push_back(s);
        lib->setSort(s);
    };
    callbacks.newSeed = [this] { return shuffleSeed; };
    callbacks.onChangeFolder = [this] { calls.push_back(QStringLiteral("folder")); };
    callbacks.onShowFormats = [this] { calls.push_back(QStringLiteral("formats")); };
    callbacks.onShowLicences = [this] { calls.push_back(QStringLiteral("licences")); };
    callbacks.onOpenMusic = [this] {
        calls.push_back(QStringLiteral("music"));
        if (onMusic) onMusic();
    };
    // toolInputs is read here, so a test must set it before open; onMusic is looked up when called
    // and may be set later.
    callbacks.tools = toolInputs;
    viewer = std::make_unique<ViewerScreen>(*lib, callbacks, sched);
    viewer->resize(800, 600);
    viewer->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    lib->open();
    EXPECT_TRUE(settle([&] { return !lib->scanning() && !lib->readingDates(); }));
    return *viewer;
}

// The condition is tested before time moves, so one that already holds costs no fake time. Each
// failed try advances 50 ms.
bool ViewerFixture::settle(const std::function<bool()>& done) {
    return waitUntil(
        [&] {
            if (done()) return true;
            sched.advance(50);
            return false;
        },
        15000);
}

QLabel* ViewerFixture::label(const char* key) const {
    return viewer->findChild<QLabel*>(QString::fromLatin1(key));
}

QString ViewerFixture::position() const { return label("position")->text(); }

void ViewerFixture::key(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(viewer.get(), Qt::Key(key), modifiers);
}

QWidget* ViewerFixture::widgetAt(QPoint at) const {
    QWidget* w = viewer->childAt(at);
    return w ? w : viewer.get();
}

void ViewerFixture::clickAt(QPoint at) {
    QWidget* w = widgetAt(at);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFrom(viewer.get(), at));
}

// The target is looked up once, so the whole sequence reaches the same widget even if the first
// click changes what lies there.
void ViewerFixture::doubleClickAt(QPoint at) {
    QWidget* w = widgetAt(at);
    const QPoint p = w->mapFrom(viewer.get(), at);
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    QTest::mouseDClick(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

}  // namespace tovalin::test

namespace tovalin::test {

bool ViewerFixture::waitForPicture() {
    return settle([&] { return viewer->currentPage() && viewer->currentPage()->showsPicture(); });
}

}  // namespace tovalin::test
