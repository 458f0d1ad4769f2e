// A system without libmpv: players are made but invalid, a video page shows
// why on its card and the music reports an error, and nothing crashes. libmpv
// is loaded once per process, so this runs in a process of its own.
#include "src/music/mpv_audio_backend.h"
#include "src/video_music/video_music_coordinator.h"
#include "src/platform/scheduler.h"
#include "src/player/mpv_api.h"
#include "src/viewer/message_card.h"
#include "src/viewer/video_page.h"
#include "src/viewer/video_pool.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::waitUntil;

// Prints what failed for the parent to see, and ends the process with 0 only
// when every check held.
[[noreturn]] void videoAndMusicWithoutLibmpv() {
    setMpvLibraryFiles({QStringLiteral("libmpv-absent.so.2")});
    QStringList failed;
    const auto check = [&failed](bool ok, const char* what) {
        if (!ok) failed << QString::fromLatin1(what);
    };

    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    test::writeFile(clip, QByteArray(4096, '\x01'));

    FakeScheduler scheduler;
    VideoMusicCoordinator coordinator([] { return false; }, scheduler);
    {
        VideoPool pool(coordinator);
        VideoPage page(clip, pool, true);
        check(waitUntil([&] { return page.shows() == VideoPage::Shows::error; }, 5000), "the page shows its card");
        const auto* card = page.findChild<MessageCard*>();
        check(card && card->title() == QStringLiteral("Can't play this video"), "card title");
        std::fprintf(stderr, "card: %s\n", card ? qPrintable(card->message()) : "none");
        check(pool.playerSlots().size() == 2u && !pool.playerSlots().front()->player->isValid(),
              "two invalid players");
    }

    MpvAudioBackend backend(scheduler);
    QStringList errors;
    backend.onError = [&errors](const QString& reason) { errors << reason; };
    MusicTrack track;
    track.id = track.path = dir.filePath(QStringLiteral("tone.mp3"));
    const QFuture<void> loaded = backend.load(track);
    // Without waiting for the backend's own time-outs.
    check(waitUntil([&] { return loaded.isFinished(); }, 2000), "load finishes");
    check(waitUntil([&] { return errors == QStringList{QStringLiteral("read")}; }, 2000), "music reports an error");
    check(!backend.duration().has_value(), "no duration");

    for (const QString& what : failed) std::fprintf(stderr, "failed: %s\n", qPrintable(what));
    std::fflush(stderr);
    dir.remove();  // _Exit runs no destructor
    std::_Exit(failed.isEmpty() ? 0 : 1);
}

TEST(WithoutLibmpv, VideoPagesShowTheLoadersReasonAndMusicReportsAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(videoAndMusicWithoutLibmpv(), ::testing::ExitedWithCode(0),
                "card: libmpv could not be loaded: libmpv-absent\\.so\\.2: cannot open shared object file");
}

}  // namespace
}  // namespace tovalin
