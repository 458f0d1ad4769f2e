// The music scan with tags against its floors, in one run, over a generated
// library of tagged MP3 (ID3v2) and FLAC files, 20 to a folder:
//   - first scan with tags (a fresh index): the walk, TagLib on every file and
//     the index written, beside the floor of opening each file and reading its
//     first 64 KiB and its last 128 bytes; target >= 5,000 tracks/s;
//   - rescan of the unchanged library (as the library runs it, knowing its
//     last scan's tracks) beside the bare readdir + fstatat walk; target
//     <= 1.2 x; and the scan at start, whose tags come from the index;
//   - one keystroke in the library filter: the model filtered and the list
//     repainted, over the whole library; target <= 16 ms. Each keystroke's
//     figures are printed too; FILTER_PASSES=N (default 3) types the series
//     N times.
// Usage: music_tags_bench [COUNT]   (default 20000; needs ffmpeg)
#include "screens/music/music_library_model.h"
#include "screens/music/music_list_view.h"
#include "src/music/music_index.h"
#include "src/music/music_library.h"
#include "src/music/music_scan.h"
#include "src/music/music_tagging.h"
#include "src/platform/key_value_store.h"
#include "support/bench_tree.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace tovalin;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QByteArray makeTemplate(const QString& dir, const QString& name, const QStringList& extra) {
    QStringList args{"-y", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i", "sine=duration=0.2"};
    args << extra << "-metadata" << "title=Some Title" << "-metadata" << "artist=Some Artist" << "-metadata"
         << "album=Some Album" << "-metadata" << "track=3/12" << "-metadata" << "date=2001"
         << QDir(dir).filePath(name);
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    QFile f(QDir(dir).filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Open, read the first 64 KiB and the last 128 bytes, close: what any tag
// reader must at least do for a file with a tag at each end.
long readFloor(const std::vector<std::string>& files) {
    static char buffer[64 * 1024];
    long bytes = 0;
    for (const std::string& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        bytes += ::read(fd, buffer, sizeof buffer);
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end > 128) bytes += ::pread(fd, buffer, 128, end - 128);
        ::close(fd);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int count = argc > 1 ? std::max(20, std::atoi(argv[1])) : 20000;

    const QByteArray mp3 = makeTemplate(home.path(), QStringLiteral("t.mp3"), {"-id3v2_version", "3"});
    const QByteArray flac = makeTemplate(home.path(), QStringLiteral("t.flac"), {});
    if (mp3.isEmpty() || flac.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the template files\n");
        return 1;
    }
    const QString root = home.filePath(QStringLiteral("Music"));
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const QString dir = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(i / 400).arg(i / 20 % 20);
        if (i % 20 == 0) QDir().mkpath(dir);
        const bool isMp3 = i % 3 != 2;
        const QString path = QStringLiteral("%1/%2 - Track %3.%4")
                                 .arg(dir)
                                 .arg(i % 20 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(i)
                                 .arg(isMp3 ? QStringLiteral("mp3") : QStringLiteral("flac"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(isMp3 ? mp3 : flac);
        files.push_back(QFile::encodeName(path).toStdString());
    }
    const std::string nativeRoot = QFile::encodeName(root).toStdString();
    std::printf("library: %d files (2/3 MP3 of %lld bytes, 1/3 FLAC of %lld bytes)\n", count,
                static_cast<long long>(mp3.size()), static_cast<long long>(flac.size()));

    // PROFILE_RESCANS=N: only N unchanged rescans after one first scan, for
    // a profiler to look at; no figures.
    if (const int n = qEnvironmentVariableIntValue("PROFILE_RESCANS"); n > 0) {
        const QString index = home.filePath(QStringLiteral("index-profile.db"));
        MusicScan scanned = scanMusicFoldersSync({root}, MusicScan{});
        (void)tagMusicTracks(scanned.tracks, index);
        for (int i = 0; i < n; ++i) {
            MusicScan again = scanMusicFoldersSync({root}, scanned);
            (void)tagMusicTracks(again.tracks, index, scanned.tracks, again.carried);
            (void)bench::walkFloor(nativeRoot);
        }
        return 0;
    }

    // Warm the cache; then first scans against a fresh index each, read
    // floors and bare walks interleaved, best of three each.
    (void)bench::walkFloor(nativeRoot);
    (void)readFloor(files);
    double first = 1e300, floorRead = 1e300, rescan = 1e300, walk = 1e300, listing = 1e300, indexLoad = 1e300,
           startScan = 1e300;
    qsizetype tracks = 0;
    for (int round = 0; round < 3; ++round) {
        const QString index = home.filePath(QStringLiteral("index-%1.db").arg(round));
        auto t0 = Clock::now();
        (void)bench::walkFloor(nativeRoot);
        (void)readFloor(files);
        floorRead = std::min(floorRead, msSince(t0));

        t0 = Clock::now();
        // As the library's first scan of a session runs it.
        MusicScan scanned = scanMusicFoldersSync({root}, MusicScan{});
        const TagPass pass = tagMusicTracks(scanned.tracks, index);
        first = std::min(first, msSince(t0));
        tracks = scanned.tracks.size();
        if (pass.read != tracks) std::fprintf(stderr, "first scan read %d of %lld\n", pass.read, (long long)tracks);

        t0 = Clock::now();
        (void)bench::walkFloor(nativeRoot);
        walk = std::min(walk, msSince(t0));

        // The library's rescan, which knows its last scan.
        t0 = Clock::now();
        MusicScan again = scanMusicFoldersSync({root}, scanned);
        const TagPass reuse = tagMusicTracks(again.tracks, index, scanned.tracks, again.carried);
        rescan = std::min(rescan, msSince(t0));
        if (reuse.read != 0 || reuse.wrote) std::fprintf(stderr, "the unchanged rescan read or wrote\n");
        if (again.tracks != scanned.tracks) std::fprintf(stderr, "the unchanged rescan found other tracks\n");

        // The scan at start, which has only the index.
        t0 = Clock::now();
        MusicTracks atStart = scanMusicFoldersSync({root});
        const TagPass fromIndex = tagMusicTracks(atStart, index);
        startScan = std::min(startScan, msSince(t0));
        if (fromIndex.read != 0) std::fprintf(stderr, "the scan at start read %d files\n", fromIndex.read);

        // Where the rescan's time goes: the listing alone, and the index's rows.
        t0 = Clock::now();
        (void)scanMusicFoldersSync({root});
        listing = std::min(listing, msSince(t0));
        t0 = Clock::now();
        if (auto opened = MusicIndex::open(index)) (void)opened->load();
        indexLoad = std::min(indexLoad, msSince(t0));
    }
    std::printf("%-34s %9.1f ms | %-30s %9.1f ms | ratio %5.2f\n", "first scan with tags", first,
                "walk + open/64 KiB/128 B floor", floorRead, first / floorRead);
    const double rate = double(tracks) / (first / 1000.0);
    std::printf("%-34s %9.0f tracks/s (target >= 5000) %s\n", "first scan rate", rate, rate >= 5000 ? "ok" : "UNDER");
    std::printf("%-34s %9.1f ms | %-30s %9.1f ms | ratio %5.2f (target <= 1.20) %s\n", "unchanged rescan", rescan,
                "readdir+fstatat walk", walk, rescan / walk, rescan / walk <= 1.2 ? "ok" : "OVER");
    std::printf("%-34s %9.1f ms walk and sort, %.1f ms index open and load\n", "  of which", listing, indexLoad);
    std::printf("%-34s %9.1f ms | %-30s %9.1f ms | ratio %5.2f\n", "unchanged scan at start (index)", startScan,
                "readdir+fstatat walk", walk, startScan / walk);

    // The filter: the library as the music tab lists it.
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    store->setStringList(QString::fromLatin1(MusicLibrary::kFoldersKey), {root});
    MusicLibrary library(*store, home.filePath(QStringLiteral("index-0.db")));
    QFuture<void> loaded = library.rescan();
    while (!loaded.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    MusicListView view;
    MusicLibraryModel model(library);
    view.setModel(&model);
    view.resize(1280, 600);
    view.show();
    QCoreApplication::processEvents();
    const char* typed[] = {"t", "tr", "tra", "trac", "track", "track ", "track 1", "track 12", "track 123",
                           "track 12",  "track 1", "track ", "some", "some art", "zzz", ""};
    constexpr int kTyped = int(sizeof typed / sizeof *typed);
    const int passes =
        qEnvironmentVariableIsSet("FILTER_PASSES") ? std::max(1, qEnvironmentVariableIntValue("FILTER_PASSES")) : 3;
    std::vector<double> strokes;
    std::vector<std::vector<double>> byText(kTyped), filterPart(kTyped);
    for (int pass = 0; pass < passes; ++pass) {
        for (int k = 0; k < kTyped; ++k) {
            const auto t0 = Clock::now();
            model.setFilter(QString::fromLatin1(typed[k]));
            const double filtered = msSince(t0);
            view.viewport()->repaint();
            strokes.push_back(msSince(t0));
            byText[std::size_t(k)].push_back(strokes.back());
            filterPart[std::size_t(k)].push_back(filtered);
        }
    }
    // Each keystroke on its own: which one is slow, and whether the model or
    // the repaint takes the time.
    for (int k = 0; k < kTyped; ++k) {
        const std::vector<double>& v = byText[std::size_t(k)];
        std::printf("  %-12s %7.2f ms median (model %6.2f ms), %7.2f ms worst, first pass %7.2f ms\n",
                    (QByteArray("\"") + typed[k] + "\"").constData(), median(v), median(filterPart[std::size_t(k)]),
                    *std::max_element(v.begin(), v.end()), v.front());
    }
    const double stroke = median(strokes);
    const double worst = *std::max_element(strokes.begin(), strokes.end());
    std::printf("%-34s %9.2f ms median, %.2f ms worst, over %lld tracks (target <= 16 ms) %s\n",
                "filter keystroke to repainted list", stroke, worst, static_cast<long long>(library.tracks().size()),
                worst <= 16 ? "ok" : "OVER");
    return 0;
}
