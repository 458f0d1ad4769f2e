/*
 * Builds a MusicScreen over a session with a fake backend and simulated time, and gives tests
 * short ways to find, click and read its widgets. SetUp() prepares the session, the library and a
 * pending loading promise; a test then scans folders if it needs tracks, calls open(), and may end
 * the loading with finishLoading(). Row helpers turn a list key and a row number into a viewport
 * point for clickAt() or a drag.
 */
#include "music_screen_fixture.h"

#include "support/fake_audio_backend.h"
#include "screens/music/music_row_delegate.h"
#include "src/music/queue_controller.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QTest>

namespace tovalin::test {

void MusicScreenFixture::SetUp() {
    ASSERT_TRUE(tmp.isValid());
    auto fake = std::make_unique<FakeAudioBackend>();
    // Taken before the move. The session owns the backend from then on, so this pointer is good
    // only while the session lives.
    backend = fake.get();
    MusicSession::Options o;
    o.backend = std::move(fake);
    o.scheduler = &scheduler;
    o.store = store.get();
    o.coverDirectory = std::optional<QString>(tmp.filePath("covers"));
    o.systemMedia = [](SystemMediaHandlers, Scheduler&) { return std::make_unique<NoSystemMedia>(); };
    // A fixed seed keeps the shuffle order the same from run to run.
    o.shuffleSeed = 3;
    session = MusicSession::start(std::move(o));
    library = std::make_unique<MusicLibrary>(*store);
    ready = std::make_shared<QPromise<void>>();
    // Leaves the future running until finishLoading(), so tests can act while the library still
    // counts as loading.
    ready->start();
}

void MusicScreenFixture::TearDown() {
    // The screen goes first, so ending the promise cannot reach it. The null check covers a
    // SetUp() that failed early, and finishing a second time has no effect.
    screen.reset();
    if (ready) ready->finish();
}

QString MusicScreenFixture::musicFile(const QString& relative, const QByteArray& bytes) {
    const QString path = tmp.filePath(relative);
    writeFile(path, bytes);
    return path;
}

void MusicScreenFixture::scanFolders(const QStringList& folders) {
    // Writing the key directly lists the folders without the picker.
    store->setStringList(QString::fromLatin1(MusicLibrary::kFoldersKey), folders);
    QFuture<void> scan = library->rescan();
    ASSERT_TRUE(waitUntil([&] { return scan.isFinished(); }));
}

MusicScreen& MusicScreenFixture::open() {
    MusicScreen::Inputs in{*session, *library, keep,
                           [this] {
                               // Runs when the screen asks for a folder. pickAnswer is read at
                               // that moment, so a test can change it after open().
                               ++picks;
                               MusicFolderPick pick;
                               pick.path = pickAnswer;
                               return pick;
                           },
                           ready->future(), &scheduler};
    screen = std::make_unique<MusicScreen>(in);
    screen->resize(1280, 720);
    screen->show();
    QCoreApplication::processEvents();
    return *screen;
}

void MusicScreenFixture::closeScreen() { screen.reset(); }

void MusicScreenFixture::finishLoading() {
    ready->finish();
    ASSERT_TRUE(waitUntil([&] { return ready->future().isFinished(); }));
    QCoreApplication::processEvents();
}

bool MusicScreenFixture::shown(const QString& key) const {
    QWidget* w = find(key);
    return w && w->isVisible();
}

QListView* MusicScreenFixture::list(const QString& key) const { return find<QListView>(key); }

QStringList MusicScreenFixture::rowKeys(const QString& listKey) const {
    QStringList keys;
    const QListView* view = list(listKey);
    if (!view) return keys;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        keys << view->model()->index(r, 0).data(kRowKeyRole).toString();
    return keys;
}

QPoint MusicScreenFixture::rowCentre(const QString& listKey, int row) const {
    const QListView* view = list(listKey);
    const QRect r = view->visualRect(view->model()->index(row, 0));
    // Between the leading icon and the button.
    return QPoint(r.left() + r.width() / 2, r.center().y());
}

QPoint MusicScreenFixture::rowButton(const QString& listKey, int row) const {
    const QListView* view = list(listKey);
    return MusicRowDelegate::buttonRect(view->visualRect(view->model()->index(row, 0))).center();
}

QPoint MusicScreenFixture::rowHandle(const QString& listKey, int row) const {
    const QListView* view = list(listKey);
    return MusicRowDelegate::leadingRect(view->visualRect(view->model()->index(row, 0))).center();
}

void MusicScreenFixture::clickAt(const QString& listKey, const QPoint& pos) {
    QTest::mouseClick(list(listKey)->viewport(), Qt::LeftButton, {}, pos);
    // Delivers what the click posted, so the caller can check its effects at once.
    QCoreApplication::processEvents();
}

void MusicScreenFixture::click(const QString& key) {
    auto* b = find<QAbstractButton>(key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    ASSERT_TRUE(b->isVisible()) << key.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Tries labels before buttons, visible or not. A missing key gives a text such as "<no nowTitle>",
// which names the widget in the failed comparison.
QString MusicScreenFixture::text(const QString& key) const {
    if (auto* label = find<QLabel>(key)) return label->text();
    if (auto* button = find<QAbstractButton>(key)) return button->text();
    return QStringLiteral("<no %1>").arg(key);
}

QString MusicScreenFixture::snackText() const { return text(QStringLiteral("snackText")); }

bool MusicScreenFixture::snackShown() const { return shown(QStringLiteral("snackBar")); }

}  // namespace tovalin::test
