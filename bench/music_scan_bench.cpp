// The music folder scan against the plain walk floor of the same tree, in one
// run: a library of 20,000 audio files in 1,000 folders (50 artists of 20
// albums), scanned by scanMusicFoldersSync, against a bare readdir + fstatat
// walk that only counts the files. Target: the scan at most 1.5 x the floor.
// Usage: music_scan_bench [TREE_DIR]   (the tree is generated once and reused)
#include "src/music/music_scan.h"
#include "support/bench_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tovalin;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kArtists = 50;
constexpr int kAlbumsPerArtist = 20;
constexpr int kTracksPerAlbum = 20;
const char* const kExts[] = {"mp3", "mp3", "mp3", "flac", "m4a", "ogg", "opus", "MP3"};

void generateTree(const QString& root) {
    constexpr int kPerArtist = kAlbumsPerArtist * kTracksPerAlbum;
    tovalin::bench::makeTreeOnce(
        root, kArtists * kPerArtist,
        [](int n) {
            const int a = n / kPerArtist;
            const int b = n % kPerArtist / kTracksPerAlbum;
            const int t = n % kTracksPerAlbum;
            return QStringLiteral("Artist %1/Album %2/%3 - Track %3.%4")
                .arg(a + 1)
                .arg(b + 1)
                .arg(t + 1)
                .arg(QLatin1String(kExts[t % 8]));
        },
        "x");
}

using tovalin::bench::walkFloor;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Timing {
    double wallMs = 1e300;
    double cpuMs = 1e300;  // user + system time of this thread
};

// The best of `runs` timings of `f`; `reset` runs untimed before each (the
// scan's result is freed there: what the library does later is not the scan).
template <typename F, typename R>
Timing best(int runs, F f, R reset, Timing t = {}) {
    for (int i = 0; i < runs; ++i) {
        reset();
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        f();
        t.wallMs = std::min(t.wallMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        t.cpuMs = std::min(t.cpuMs, threadCpuMs() - c0);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path() + QStringLiteral("/music");
    generateTree(root);
    const std::string nativeRoot = QFile::encodeName(root).toStdString();

    long files = 0;
    MusicTracks tracks;
    // Warm the cache once so both sides read the same memory-resident tree.
    files = walkFloor(nativeRoot);
    tracks = scanMusicFoldersSync({root});

    constexpr int kRuns = 7;
    // Interleaved, so that a busy neighbour on the machine hits both sides.
    Timing floor, scan;
    for (int round = 0; round < 3; ++round) {
        floor = best(kRuns, [&] { files = walkFloor(nativeRoot); }, [] {}, floor);
        scan = best(kRuns, [&] { tracks = scanMusicFoldersSync({root}); }, [&] { tracks = {}; }, scan);
    }

    std::printf("tree: %ld files found by the floor, %lld tracks by the scan\n", files,
                static_cast<long long>(tracks.size()));
    // CPU time is the figure that holds on a shared machine: wall time there
    // also counts the time spent waiting for a core.
    for (const auto& [what, ours, floorMs] :
         {std::tuple{"music scan, CPU (best of 21)", scan.cpuMs, floor.cpuMs},
          std::tuple{"music scan, wall (best of 21)", scan.wallMs, floor.wallMs}}) {
        std::printf("%-30s %9.3f ms | %-22s %9.3f ms | ratio %5.2f (target <= 1.50) %s\n", what, ours,
                    "readdir+fstatat walk", floorMs, ours / floorMs, ours / floorMs <= 1.5 ? "ok" : "OVER");
    }
    std::printf("%-30s %9.0f tracks/s\n", "music scan rate (wall)", double(tracks.size()) / (scan.wallMs / 1000.0));
    return tracks.size() == files ? 0 : 1;
}
