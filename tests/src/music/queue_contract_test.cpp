#include "src/music/queue_contract.h"


#include <gtest/gtest.h>

namespace tovalin {
namespace {

using namespace std::chrono_literals;

MusicTrack trackAt(const QString& path, const QString& folder = {}, const QString& relativePath = {}) {
    MusicTrack t;
    t.id = path;
    t.path = path;
    t.folder = folder;
    t.relativePath = relativePath;
    t.title = path.mid(path.lastIndexOf('/') + 1);
    return t;
}

TEST(QueueContract, NormKeyIgnoresSlashStyleTrailingSlashesAndCase) {
    EXPECT_EQ(_normKey("C:\\Music\\"), "c:/music");
    EXPECT_EQ(_normKey("/a/B///"), "/a/b");
    EXPECT_EQ(_normKey("///"), "");
}

struct InFolderCase {
    const char* name;
    MusicTrack track;
    QString folder;
    bool expect;
};

TEST(QueueContract, TrackInFolderMatchesByFolderOrByPathPrefix) {
    const InFolderCase cases[] = {
        {"a Windows folder key matches a forward-slash path", trackAt("c:/music/a.mp3"), "C:\\Music\\", true},
        {"sub-folders belong to the folder", trackAt("/m/rock/live/a.mp3"), "/m", true},
        {"a sibling with a common prefix does not", trackAt("/music2/a.mp3"), "/music", false},
        {"the folder field matches although the path lies elsewhere", trackAt("/x/a.mp3", "/M/"), "/m", true},
        {"a path under the folder matches although the folder field differs",
         trackAt("/m/a.mp3", "/elsewhere"), "/m", true},
        {"an empty folder matches nothing", trackAt("/m/a.mp3"), "", false},
        {"a root folder of slashes only matches nothing", trackAt("/m/a.mp3"), "/", false},
        {"no path and another folder", trackAt("", "/n"), "/m", false},
    };
    for (const InFolderCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(_trackInFolder(k.track, k.folder), k.expect);
    }
}

TEST(QueueContract, SortNameFallsBackFromRelativePathToFileNameToTitle) {
    EXPECT_EQ(_sortName(trackAt("/m/b.mp3", "", "M/b.mp3")), "M/b.mp3");
    EXPECT_EQ(_sortName(trackAt("C:\\m\\b.mp3")), "b.mp3");
    MusicTrack t;
    t.title = "only";
    EXPECT_EQ(_sortName(t), "only");
}

TEST(QueueContract, EnqueueSkipsTracksQueuedUnderAnotherIdWithTheSamePath) {
    MusicTrack queued = trackAt("/m/a.mp3");
    queued.id = "content://other-id";
    queued.path = "C:\\M\\A.MP3";
    MusicTrack empty = trackAt("/m/c.mp3");
    empty.problem = "empty file";
    MusicTrack noId = trackAt("/m/d.mp3");
    noId.id.clear();
    const MusicTracks library{trackAt("/m/b.mp3"), trackAt("c:/m/a.mp3"), empty, noId};

    const FolderQueueResult r = enqueueFolderTracks(library, {queued}, "c:/m");
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.found, 1) << "only c:/m/a.mp3 lies under c:/m";

    const FolderQueueResult r2 = enqueueFolderTracks(library, {queued}, "/m");
    EXPECT_EQ(r2.added, 1);
    EXPECT_EQ(r2.found, 1);
    ASSERT_EQ(r2.queue.size(), 2);
    EXPECT_EQ(r2.queue[0], queued);
    EXPECT_EQ(r2.queue[1].id, "/m/b.mp3");
}

TEST(QueueContract, FolderMessages) {
    EXPECT_EQ(folderQueueMessage({{}, 0, 0}), "No music found in that folder");
    EXPECT_EQ(folderQueueMessage({{}, 0, 4}), "Already in the queue");
    EXPECT_EQ(folderQueueMessage({{}, 1, 4}), "Added 1 track to queue");
    EXPECT_EQ(folderQueueMessage({{}, 4, 4}), "Added 4 tracks to queue");
}

TEST(QueueContract, FormatClock) {
    const std::pair<Duration, const char*> cases[] = {
        {-1ms, "0:00"}, {0s, "0:00"}, {999ms, "0:00"}, {9s, "0:09"},
        {83400ms, "1:23"}, {59min + 59s, "59:59"}, {1h + 1min + 5s, "61:05"},
    };
    for (const auto& [d, expect] : cases) EXPECT_EQ(formatClock(d), expect) << d.count();
}

}  // namespace
}  // namespace tovalin
