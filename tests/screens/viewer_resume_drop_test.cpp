// Resuming where the user left a folder across a restart of the whole
// application, and folders and files dropped onto the window.
#include "app_main.h"
#include "screens/viewer_screen.h"
#include "src/library.h"
#include "src/platform/app_paths.h"
#include "src/platform/key_value_store.h"
#include "src/scan_worker.h"
#include "src/settings.h"
#include "src/viewer/resume_store.h"
#include "support/test_support.h"
#include "tovalin_app.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// The member order matters: settings is built from *store, so store has to be declared first. Each
// test gets a new folder and store, while settings outlives the TovalinApp objects made inside one
// test and so carries what one run saved into the next.
class ResumeDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 4; ++i) {
            QImage image(32, 24, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 60, 200, 200));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
            test::writeFile(path(i), bytes);
        }
    }
    void TearDown() override {
        // The temporary folder is removed only after TearDown, when the members are destroyed, so
        // waiting here keeps the folder in place until the last scan worker has ended.
        EXPECT_TRUE(test::waitUntil([] { return ScanRun::runningWorkers() == 0; }));
    }
    QString path(int i) const { return QDir(root.path()).filePath(QStringLiteral("p%1.jpg").arg(i)); }
    // The path is cleaned because the tests compare it with the root of the open source, and the
    // source's key has to be the same every time it is built.
    MediaSource source() const { return MediaSource{SourceType::filesystem, QDir::cleanPath(root.path()), "r"}; }

    // Looked up anew on each call instead of being kept, so a viewer that does not exist yet comes
    // back as null and a poll can simply try again.
    static ViewerScreen* viewerOf(TovalinApp& app) { return app.findChild<ViewerScreen*>(); }
    // The name of the item the viewer shows once the folder is indexed.
    static QString shownName(TovalinApp& app) {
        ViewerScreen* v = viewerOf(app);
        // An empty name means "not ready yet", which lets the waits below poll this function from
        // the moment the window is shown. The empty list has to be ruled out before at() is called
        // on it.
        if (!v || !app.library() || app.library()->ids().isEmpty()) return {};
        const auto item = app.library()->item(app.library()->ids().at(v->currentIndex()));
        return item ? item->name : QString();
    }

    QTemporaryDir root;
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    Settings settings{*store};
};

TEST_F(ResumeDropTest, AFolderReopensAtTheItemShownLastButANamedFileWins) {
    QString left;
    {
        TovalinApp app(settings, source());
        app.resize(640, 480);
        app.show();
        // All four items must be listed before jumpTo(2), since index 2 does not exist in a
        // shorter list. The test compares names and does not assume which photo stands there.
        ASSERT_TRUE(test::waitUntil([&] { return app.library()->ids().size() == 4 && !shownName(app).isEmpty(); }));
        const QString first = shownName(app);
        viewerOf(app)->jumpTo(2);
        ASSERT_TRUE(test::waitUntil([&] { return shownName(app) != first; }));
        left = shownName(app);
    }
    const QString leftPath = QDir(root.path()).filePath(left);
    // The first application is gone by now and this is a new ResumeStore over the same folder, so
    // the path can only have come from what was written there.
    EXPECT_EQ(ResumeStore(appDataFolder()).lastShown(source().key()), leftPath) << "kept on disk";
    {
        // A restart (the last source) lands there again.
        TovalinApp app(settings, settings.lastSource());
        app.resize(640, 480);
        app.show();
        EXPECT_TRUE(test::waitUntil([&] { return shownName(app) == left; }));
        // Opening the folder again from the picker does too.
        app.changeFolder();
        // The empty second argument names no file, which leaves the choice of item to the
        // remembered position.
        app.openAt(source(), QString());
        EXPECT_TRUE(test::waitUntil([&] { return shownName(app) == left; }));
    }
    {
        // "tovalin FILE" still lands on FILE.
        const QString named = path(1) == leftPath ? path(2) : path(1);
        TovalinApp app(settings, source(), TovalinApp::Options{QString(), named});
        app.resize(640, 480);
        app.show();
        EXPECT_TRUE(test::waitUntil([&] { return shownName(app) == QFileInfo(named).fileName(); }));
    }
}

TEST_F(ResumeDropTest, DroppedFoldersAndFilesOpenAndAnythingElseGetsANotice) {
    test::writeFile(QDir(root.path()).filePath(QStringLiteral("notes.txt")), "hello");
    // Starting without a source makes openSource() a clear signal: it stays empty until a drop
    // really opens something.
    TovalinApp app(settings, std::nullopt);
    acceptDrops(app);
    app.resize(640, 480);
    app.show();
    ASSERT_TRUE(app.acceptDrops());
    // Sends the enter and the drop in the order a real drag does. The enter is expected to be
    // accepted for every drop here, even one that is then refused, because the refusal comes as a
    // notice after the drop.
    const auto drop = [&app](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app, &event);
    };
    // A missing or hidden label gives an empty string, so a notice left in a hidden label cannot
    // satisfy the checks below.
    const auto noticeText = [&app] {
        auto* label = app.findChild<QLabel*>(QStringLiteral("noticeText"));
        return label && label->isVisibleTo(&app) ? label->text() : QString();
    };

    drop({QUrl::fromLocalFile(QDir(root.path()).filePath(QStringLiteral("notes.txt")))});
    EXPECT_FALSE(app.openSource());
    EXPECT_TRUE(noticeText().startsWith(QStringLiteral("Not a photo or video"))) << noticeText().toStdString();

    drop({QUrl(QStringLiteral("https://example.invalid/a.jpg"))});
    EXPECT_FALSE(app.openSource());
    EXPECT_TRUE(noticeText().startsWith(QStringLiteral("Only folders"))) << noticeText().toStdString();

    // Dropping a file opens the folder around it. That folder holds four photos, so showing p4.jpg
    // proves that the dropped file was picked.
    drop({QUrl::fromLocalFile(path(4))});
    ASSERT_TRUE(app.openSource());
    EXPECT_EQ(app.openSource()->root, QDir::cleanPath(root.path()));
    EXPECT_TRUE(test::waitUntil([&] { return shownName(app) == QStringLiteral("p4.jpg"); }));

    QTemporaryDir other;
    drop({QUrl::fromLocalFile(other.path())});
    ASSERT_TRUE(app.openSource());
    EXPECT_EQ(app.openSource()->root, QDir::cleanPath(other.path()));
}

}  // namespace
}  // namespace tovalin
