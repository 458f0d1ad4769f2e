// The music folder scan against the plain walk floor of the same tree, in one
// run: a library of 20,000 audio files in 1,000 folders (50 artists of 20
// albums), scanned by scanMusicFoldersSync, against a bare readdir + fstatat
// walk that only counts the files. Target: the scan at most 1.5 x the floor.
// Usage: music_scan_bench [TREE_DIR]   (the tree is generated once and reused)
#include "src/music/music_scan.h"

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
    const QString marker = root + QStringLiteral("/.complete");
    if (QFile::exists(marker)) return;
    std::printf("generating %d files under %s ...\n", kArtists * kAlbumsPerArtist * kTracksPerAlbum, qPrintable(root));
    for (int a = 0; a < kArtists; ++a) {
        for (int b = 0; b < kAlbumsPerArtist; ++b) {
            const QString dir = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(a + 1).arg(b + 1);
            QDir().mkpath(dir);
            const std::string base = QFile::encodeName(dir).toStdString();
            for (int t = 0; t < kTracksPerAlbum; ++t) {
                const std::string path =
                    base + "/" + std::to_string(t + 1) + " - Track " + std::to_string(t + 1) + "." + kExts[t % 8];
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    (void)!::write(fd, "x", 1);
                    ::close(fd);
                }
            }
        }
    }
    QFile m(marker);
    (void)m.open(QIODevice::WriteOnly);
}

// Lists every folder and looks up every entry once: the least file system
// work that finds the files and their lengths.
long walkFloor(const std::string& root) {
    long files = 0;
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string dir = std::move(stack.back());
        stack.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        const int fd = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;
            if (S_ISDIR(st.st_mode))
                stack.push_back(dir + "/" + e->d_name);
            else if (S_ISREG(st.st_mode) && st.st_size >= 0)
                ++files;
        }
        ::closedir(d);
    }
    return files;
}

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
