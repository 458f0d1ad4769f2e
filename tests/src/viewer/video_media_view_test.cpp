// A video item's page: the video page with a pool, never a player for an
// empty file.
#include "src/viewer/media_view.h"

#include "src/video_music/video_music_coordinator.h"
#include "src/platform/scheduler.h"
#include "support/media_maker.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/video_page.h"
#include "src/viewer/video_pool.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::waitUntil;

// Reads the name, folder, suffix and size from disk at the moment of the call, so the item keeps
// describing the file as it was then, even if the file changes or goes away.
MediaItem itemFor(const QString& path, qint64 id) {
    const QFileInfo info(path);
    return MediaItem{id, path, info.fileName(), info.dir().dirName(), info.suffix().toLower(), info.size()};
}

TEST(VideoMediaView, VideoItemShowsItsVideoPageAndAnEmptyFileAcquiresNothing) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
    QTemporaryDir dir;
    const auto clip = test::makeVideo(dir.path(), "clip.mp4", 1.0, 160, 120);
    ASSERT_TRUE(clip.has_value());
    const QString empty = dir.filePath("empty.mp4");
    test::writeFile(empty, {});

    // The coordinator uses the scheduler and the pool uses the coordinator, so this order also
    // lets them be destroyed safely, last one first.
    FakeScheduler scheduler;
    VideoMusicCoordinator coordinator([] { return false; }, scheduler);
    VideoPool pool(coordinator, {{"ao", "null"}});
    PictureLoader loader(64 << 20);

    MediaView emptyView(itemFor(empty, 1), loader);
    emptyView.setVideoPool(&pool);
    EXPECT_EQ(emptyView.content(), MediaView::Content::emptyFile);
    EXPECT_EQ(emptyView.videoPage(), nullptr);
    // Handing the pool to a view of an empty file makes no video page, so no player is set up for
    // it.
    EXPECT_TRUE(pool.playerSlots().empty());

    MediaView view(itemFor(*clip, 2), loader);
    EXPECT_EQ(view.objectName(), "v2");
    view.setVideoPool(&pool);
    ASSERT_NE(view.videoPage(), nullptr);
    VideoPage* page = view.videoPage();
    // Not current: loaded, not played.
    ASSERT_TRUE(waitUntil([&] { return page->slot() != nullptr; }, 10000));
    // The page has its slot by now, but loading alone does not make its video the pool's current
    // one.
    EXPECT_FALSE(pool.current().has_value());

    bool ready = false;
    view.setCurrent(true, nullptr, {}, [&] { ready = true; });
    ASSERT_TRUE(waitUntil([&] { return ready; }, 10000));
    EXPECT_EQ(pool.current(), *clip);
    // A single clip has been requested so far, yet the pool holds two slots once it is current.
    EXPECT_EQ(pool.playerSlots().size(), 2u);

    // A file indexed, then deleted before its page plays it: the card, and
    // the video on screen before it plays on.
    const QString gone = dir.filePath("gone.mp4");
    ASSERT_TRUE(QFile::copy(*clip, gone));
    // The item has to be made while the file exists. QFileInfo gives a size of 0 for a missing
    // file, and the item would then look like the empty one above instead of reaching the video
    // page.
    const MediaItem goneItem = itemFor(gone, 3);
    ASSERT_TRUE(QFile::remove(gone));
    MediaView goneView(goneItem, loader);
    goneView.setVideoPool(&pool);
    goneView.setCurrent(true, nullptr, {}, {});
    ASSERT_NE(goneView.videoPage(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return goneView.videoPage()->shows() == VideoPage::Shows::error; }, 10000));
    EXPECT_FALSE(goneView.videoPage()->attachError()->isEmpty());
    // The failed page was made current too, but the clip remains the pool's current video.
    EXPECT_EQ(pool.current(), *clip);
}

}  // namespace
}  // namespace tovalin
