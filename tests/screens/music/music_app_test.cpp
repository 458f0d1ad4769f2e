/*
 * Runs the whole application window with a music hub whose session uses a fake audio backend, a
 * simulated scheduler and an in-memory store. The fixture installs the folder picker, the store
 * and the session factory before a test builds its TovalinApp, and takes the hub, picker and
 * factory out again afterwards. The tests then open and leave the music page and compare page
 * counts, stored settings and library folders. The hub outlives a page, so reopening the page
 * reuses the session.
 */
#include "app_main.h"
#include "support/scripted_picker.h"
#include "screens/music/music_screen.h"
#include "src/music/music_hub.h"
#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "tovalin_app.h"

#include "support/fake_audio_backend.h"

#include <QAbstractButton>
#include <QAction>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// The application with the music hub over a scripted audio backend.
class MusicAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        setFolderPicker(&picker);
        MusicHub::setStore(store.get());
        // Called when the hub needs a session, not here. It captures this fixture, so it must be
        // removed before the fixture goes. The count lets a test see how often a session was
        // built.
        MusicHub::setSessionFactory([this](KeyValueStore* kv) {
            ++sessionsMade;
            MusicSession::Options o;
            o.backend = std::make_unique<test::FakeAudioBackend>();
            o.scheduler = &scheduler;
            o.store = kv;
            o.systemMedia = [](SystemMediaHandlers, Scheduler&) { return std::make_unique<NoSystemMedia>(); };
            return MusicSession::start(std::move(o));
        });
    }
    void TearDown() override {
        setFolderPicker(nullptr);
        // The app is a local of the test body and is gone by now. The hub has to stop here, while
        // the scheduler and store given to its session still exist.
        MusicHub::shutdown();
        MusicHub::setSessionFactory(nullptr);
    }

    static QAbstractButton* button(QWidget& root, const char* key) {
        return root.findChild<QAbstractButton*>(QString::fromLatin1(key));
    }
    static void settle() {
        QCoreApplication::processEvents();
        // processEvents() called outside a running event loop leaves deferred deletes pending, so
        // widgets given to deleteLater() would still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    test::ScriptedPicker picker;
    FakeScheduler scheduler;
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    // Built from *store, so it must stay declared after it.
    Settings settings{*store};
    int sessionsMade = 0;
};

TEST_F(MusicAppTest, ThePickersMusicButtonPushesTheScreenAndBackPopsIt) {
    TovalinApp app(settings, std::nullopt);
    app.resize(1280, 720);
    app.show();
    QAbstractButton* music = button(app, "openMusic");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->text(), QStringLiteral("Music"));
    // Counts are compared with this one, so the test does not depend on how many pages the app
    // starts with.
    const int pages = app.pageCount();
    QTest::mouseClick(music, Qt::LeftButton);
    ASSERT_NE(app.musicPage(), nullptr);
    EXPECT_EQ(app.pageCount(), pages + 1);
    EXPECT_TRUE(app.musicPage()->isVisible());

    // A second request while it is shown changes nothing.
    app._openMusic();
    EXPECT_EQ(app.pageCount(), pages + 1);

    QTest::mouseClick(button(app, "musicBack"), Qt::LeftButton);
    settle();
    EXPECT_EQ(app.musicPage(), nullptr);
    EXPECT_EQ(app.pageCount(), pages);
    EXPECT_TRUE(button(app, "openMusic")->isVisible());

    QTest::mouseClick(button(app, "openMusic"), Qt::LeftButton);
    ASSERT_NE(app.musicPage(), nullptr);
    EXPECT_EQ(sessionsMade, 1) << "one hub for the whole run";
}

TEST_F(MusicAppTest, TheKeepMusicSwitchIsWrittenBackAndReadAtTheNextOpening) {
    TovalinApp app(settings, std::nullopt);
    app.show();
    app._openMusic();
    auto* item = app.findChild<QAction*>(QStringLiteral("keepOverVideos"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_EQ(store->getBool(QString::fromLatin1(MusicHub::kKeepMusicOverVideosKey)), std::optional<bool>(true));
    EXPECT_TRUE(MusicHub::keepMusicOverVideos());

    QTest::mouseClick(button(app, "musicBack"), Qt::LeftButton);
    settle();
    app._openMusic();
    // The page was built anew, so the pointer from the first opening must not be reused.
    item = app.findChild<QAction*>(QStringLiteral("keepOverVideos"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
}

TEST_F(MusicAppTest, MusicFoldersArePickedWithTheConfirmTextAdd) {
    picker.answer.reset();
    MusicFolderPick cancelled = pickMusicFolder();
    EXPECT_FALSE(cancelled.path);
    EXPECT_FALSE(cancelled.message);
    EXPECT_FALSE(cancelled.pickAgain);
    picker.answer = QStringLiteral("/home/ann/Music");
    EXPECT_EQ(pickMusicFolder().path, picker.answer);
    // The cancelled pick asked too, hence two entries.
    EXPECT_EQ(picker.confirmTexts, (QStringList{"Add", "Add"}));

    TovalinApp app(settings, std::nullopt);
    app.show();
    app._openMusic();
    picker.answer = QStringLiteral("/nowhere/at/all");
    QTest::mouseClick(button(app, "musicAddFolder"), Qt::LeftButton);
    // A picked folder that does not exist is still put on the list.
    EXPECT_EQ(MusicHub::instance().result()->library().folders(), QStringList{"/nowhere/at/all"});
}

TEST_F(MusicAppTest, TheMusicOptionOpensTheScreenOnTopOfTheStart) {
    QMainWindow window;
    ASSERT_FALSE(startApp(window, {QStringLiteral("--music")}));
    auto* app = qobject_cast<TovalinApp*>(window.centralWidget());
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->musicPage(), nullptr);
    EXPECT_NE(MusicHub::store(), nullptr) << "the start hands the store to the hub";
    window.show();
    QTest::mouseClick(button(*app, "musicBack"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(button(*app, "openMusic")->isVisible()) << "the picker was underneath";
}

}  // namespace
}  // namespace tovalin
