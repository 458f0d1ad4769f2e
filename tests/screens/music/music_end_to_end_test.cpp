// The music screen over the real audio engine (libmpv, audio output "null")
// and tones made with ffmpeg: add a folder, play all, shuffle, repeat,
// reorder, remove, restart and resume, clear.
#include "support/media_maker.h"
#include "folder_picker.h"
#include "screens/music/music_cover_view.h"
#include "screens/music/music_row_delegate.h"
#include "src/music/mpv_audio_backend.h"
#include "src/music/music_hub.h"
#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "support/test_support.h"
#include "tovalin_app.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using namespace std::chrono_literals;

// Answers with a preset folder and opens no dialog.
class FixedPicker final : public FolderPicker {
public:
    std::optional<QString> answer;
    std::optional<QString> pickFolder(QWidget*, const QString&) override { return answer; }
};

// Keeps the real engine, library scan and on-disk store, but replaces the picker, the audio output
// and the system media controls. Playback takes real time, so the test waits for states with a
// timeout.
class MusicEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the music";
        ASSERT_TRUE(tmp.isValid());
        music = tmp.filePath("Music");
        ASSERT_TRUE(QDir().mkpath(music + "/Tones"));
        // Thirty seconds each, so that seeking to 12 s and playing on stays well before the end.
        // The numbered names give the queue a known order.
        ASSERT_TRUE(test::makeTone(music + "/Tones", "01 Low.flac", 30, 220));
        ASSERT_TRUE(test::makeTone(music + "/Tones", "02 Middle.flac", 30, 440));
        ASSERT_TRUE(test::makeTone(music + "/Tones", "03 High.flac", 30, 880));
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(QColor(40, 120, 200));
        ASSERT_TRUE(cover.save(music + "/Tones/cover.png"));
        setFolderPicker(&picker);
        picker.answer = music;
        MusicHub::setSessionFactory([](KeyValueStore* kv) {
            MusicSession::Options o;
            // The null output needs no sound device but still plays at normal speed, so positions
            // advance as they would for a listener.
            o.backend = std::make_unique<MpvAudioBackend>(
                defaultScheduler(), std::vector<std::pair<QString, QString>>{{QStringLiteral("ao"), QStringLiteral("null")}});
            o.store = kv;
            o.systemMedia = [](SystemMediaHandlers, Scheduler&) { return std::make_unique<NoSystemMedia>(); };
            return MusicSession::start(std::move(o));
        });
        startRun();
    }
    void TearDown() override {
        // The window goes before the hub it uses, and the hub before the store. This also runs
        // after a skipped SetUp(), when app is still null, which reset() accepts.
        app.reset();
        MusicHub::shutdown();
        MusicHub::setSessionFactory(nullptr);
        setFolderPicker(nullptr);
    }

    // One run of the program: its store read from disk, a new hub, the root.
    void startRun() {
        // Taken down from the top: the app uses the hub and the settings, and both of those use
        // the store. Replacing the store first would leave them pointing to a destroyed object.
        app.reset();
        MusicHub::shutdown();
        settings.reset();
        // The same folder on each call, so a later run finds what the earlier one saved.
        store = openSettingsStore(tmp.filePath("appdata"));
        settings = std::make_unique<Settings>(*store);
        MusicHub::setStore(store.get());
        app = std::make_unique<TovalinApp>(*settings, std::nullopt);
        app->resize(1280, 720);
        app->show();
    }

    template <typename T = QWidget>
    T* find(const char* key) const {
        return app->findChild<T*>(QString::fromLatin1(key));
    }
    void click(const char* key) {
        auto* b = find<QAbstractButton>(key);
        // A failed ASSERT in a helper leaves only the helper; the test goes on with its next line.
        ASSERT_TRUE(b && b->isVisible()) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString label(const char* key) const {
        auto* l = find<QLabel>(key);
        return l ? l->text() : QString();
    }
    QueueController& controller() const { return MusicHub::instance().result()->musicSession().controller(); }
    AudioBackend& backend() const { return MusicHub::instance().result()->musicSession().backend(); }
    QStringList titles() const {
        QStringList out;
        for (const MusicTrack& t : controller().queue()) out << t.title;
        return out;
    }
    // Needs both parts: the playing flag alone does not show that the engine has moved, and a
    // position alone may belong to a paused track.
    bool playingPast(Duration d) const { return controller().playing() && backend().position() > d; }
    // Gives a viewport point: the row's leading area, where drags start, if handle is true, or
    // else the row's middle. The row must exist.
    QPoint rowPoint(const char* list, int row, bool handle) const {
        auto* view = find<QListView>(list);
        const QRect r = view->visualRect(view->model()->index(row, 0));
        return handle ? MusicRowDelegate::leadingRect(r).center() : r.center();
    }

    // Declared first, so the folder is deleted after the store and the app that use it.
    QTemporaryDir tmp;
    QString music;
    FixedPicker picker;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TovalinApp> app;
};

TEST_F(MusicEndToEndTest, AddPlayReorderRemoveRestartResumeAndClear) {
    app->_openMusic();
    click("musicPickFirst");
    ASSERT_TRUE(test::waitUntil([&] { return find("musicList") && find("musicList")->isVisible(); }, 20000));

    click("musicPlayAll");
    ASSERT_TRUE(test::waitUntil([&] { return playingPast(300ms); }, 20000)) << qPrintable(controller().status());
    EXPECT_EQ(label("nowTitle"), QStringLiteral("01 Low"));
    auto* cover = find<MusicCoverView>("nowArt");
    EXPECT_TRUE(test::waitUntil([&] { return cover->showsPicture(); }, 10000)) << "the sidecar cover shows";
    ASSERT_TRUE(test::waitUntil([&] { return label("nowDuration") == QStringLiteral("0:30"); }, 5000));

    click("nowNext");
    ASSERT_TRUE(test::waitUntil([&] { return label("nowTitle") == QStringLiteral("02 Middle") && playingPast(200ms); },
                                20000));
    click("nowShuffle");
    click("nowRepeat");
    EXPECT_TRUE(controller().shuffle());
    EXPECT_EQ(controller().repeat(), RepeatMode::all);

    click("tabQueue");
    QWidget* viewport = find<QListView>("queueList")->viewport();
    // Drags row 0 by its handle to row 2: 01, 02, 03 becomes 02, 03, 01. Shuffle is on, so this
    // also counts on it leaving the listed order alone, and 02 must stay the current track.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowPoint("queueList", 0, true));
    QTest::mouseMove(viewport, rowPoint("queueList", 2, false));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowPoint("queueList", 2, false));
    EXPECT_EQ(titles(), (QStringList{"02 Middle", "03 High", "01 Low"}));
    EXPECT_EQ(controller().currentTrack()->title, QStringLiteral("02 Middle"));
    // The button of row 1, which is 03 High after the move.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, MusicRowDelegate::buttonRect(find<QListView>("queueList")->visualRect(
                                                        find<QListView>("queueList")->model()->index(1, 0)))
                                                        .center());
    EXPECT_EQ(titles(), (QStringList{"02 Middle", "01 Low"}));

    // Playing on; the next run resumes the track where the last save left it.
    controller().seekTo(12s);
    // Half a second past the seek target shows that playback went on from there.
    ASSERT_TRUE(test::waitUntil([&] { return playingPast(12500ms); }, 20000));
    controller().toggleShuffle();  // an explicit change: saved at once
    const Duration before = backend().position();
    startRun();
    app->_openMusic();
    ASSERT_TRUE(test::waitUntil([&] { return MusicHub::instance().result()->restored(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(), (QStringList{"02 Middle", "01 Low"}));
    // The unfinished time matches 0:10 to 0:19, as the exact second of the save varies.
    EXPECT_TRUE(label("nowStatus").startsWith(QStringLiteral("Ready to resume 02 Middle at 0:1"))) << qPrintable(label("nowStatus"));
    EXPECT_EQ(controller().repeat(), RepeatMode::all);
    click("nowPlayPause");
    // With before at 12.6 s, for example, playback has to pass 11.6 s and still be under 17.6 s.
    // The second of slack allows for a saved position slightly behind the one read.
    ASSERT_TRUE(test::waitUntil([&] { return playingPast(before - 1s); }, 20000));
    EXPECT_LT(backend().position(), before + 5s);

    click("tabQueue");
    click("queueClear");
    click("queueClearConfirm");
    EXPECT_EQ(controller().queueLength(), 0);
    EXPECT_FALSE(controller().playing());
    EXPECT_EQ(find<QLabel>("snackText")->text(), QStringLiteral("Queue cleared"));
}

}  // namespace
}  // namespace tovalin
