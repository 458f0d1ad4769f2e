// The folder scan and the index against their floors, measured in one run:
//   - walk floor: a bare readdir + fstatat walk of the same tree;
//   - SQLite floor: the same rows upserted by a minimal prepared-statement
//     loop (same schema, pragmas and upsert, batches of 400), and upserted
//     again as a rescan would without our unchanged-row shortcut;
//   - orderedIds floor: the same SELECT stepped by a bare loop.
// Figures are thread CPU seconds, so that ratios hold on a machine shared with
// other work; wall-clock seconds are printed beside them.
// Usage: scan_bench [TREE_DIR]   (the tree is generated once and reused)
#include "support/bench_tree.h"
#include "src/formats.h"
#include "src/folder_scanner.h"
#include "src/library.h"
#include "src/media_db.h"
#include "src/platform/scheduler.h"
#include "src/scan_worker.h"
#include "src/sort_spec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tovalin;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Counts only the CPU time of the calling thread. Both readings of a pair must be taken on the
// same thread, and work done on another thread does not show in the difference.
double cpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// CPU and wall seconds of one measured stretch.
struct Cost {
    // 1e30 stands for "not measured yet": the first real figure wins any min(). A Cost still at
    // this value would swamp a sum made with operator+.
    double cpu = 1e30;
    double wall = 1e30;
    static Cost of(double cpu0, Clock::time_point wall0) { return Cost{cpuNow() - cpu0, secondsSince(wall0)}; }
    // The two fields are reduced separately, so the result can pair the CPU time of one run with
    // the wall time of another.
    Cost min(const Cost& o) const { return Cost{std::min(cpu, o.cpu), std::min(wall, o.wall)}; }
    Cost operator+(const Cost& o) const { return Cost{cpu + o.cpu, wall + o.wall}; }
};

// The product is 100,000 files. Changing either number has no effect on a tree that already
// carries its marker file; that folder has to be deleted first.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// 70 media names and 30 others per folder, in a mix of formats.
const char* const kMediaExts[] = {"jpg", "jpg", "jpg", "JPG", "heic", "png", "mp4", "mov", "dng", "psd"};
const char* const kOtherExts[] = {"txt", "xmp", "json"};

void generateTree(const QString& root) {
    tovalin::bench::makeTreeOnce(root, kFolders * kFilesPerFolder, [](int n) {
        // Example: n = 5123 gives f = 51 and i = 23, so the extension is kMediaExts[3] and the
        // path is "2001/Trip 1/IMG_51023.JPG". Since i stays below 100, f * 1000 + i is different
        // for each file.
        const int f = n / kFilesPerFolder;
        const int i = n % kFilesPerFolder;
        // In each folder i % 10 uses each of the ten media entries seven times, and i % 3 spreads
        // the last 30 files evenly, ten for each other extension.
        const char* ext = i < 70 ? kMediaExts[i % 10] : kOtherExts[i % 3];
        return QStringLiteral("%1/Trip %2/IMG_%3.%4").arg(2000 + f / 50).arg(f % 50).arg(f * 1000 + i).arg(QLatin1String(ext));
    });
}

// ---- floors ----

using tovalin::bench::walkFloor;

// Text is held as UTF-8 std::string, so that the timed loop binds it without converting. The field
// order matters: collectRows fills the struct by position.
struct FloorRow {
    std::string path, name, nameKey, folder, folderKey, ext, fmt;
    int kind;
    qint64 size, mtime, ctime;
};

// The rows our scan writes, prepared outside any timing.
std::vector<FloorRow> collectRows(const QString& root) {
    std::vector<FloorRow> rows;
    std::vector<QString> stack{root};
    while (!stack.empty()) {
        const QString dir = stack.back();
        stack.pop_back();
        QDir d(dir);
        // Hidden entries are not listed without QDir::Hidden, which keeps the tree's ".complete"
        // marker out of the rows.
        const QFileInfoList entries = d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& e : entries) {
            if (e.isDir()) {
                stack.push_back(e.filePath());
                continue;
            }
            const auto det = detect(e.fileName());
            // Names that detect() does not recognise get no row, so there can be fewer rows than
            // files in the tree.
            if (!det) continue;
            struct stat st;
            ::stat(QFile::encodeName(e.filePath()).constData(), &st);
            // The path relative to the root, without the leading slash: root "/tmp/t" and dir
            // "/tmp/t/2001/Trip 1" give "2001/Trip 1". Files directly in the root get an empty
            // folder.
            const QString folder = dir.mid(root.size() + 1);
            // Times are stored in whole milliseconds: 5 s and 250,000,000 ns become 5 * 1000 + 250
            // = 5250. A detected file without format info gets an empty fmt, which sqliteFloor
            // stores as NULL.
            rows.push_back(FloorRow{e.filePath().toStdString(), e.fileName().toStdString(),
                                    naturalKey(e.fileName()).toStdString(), folder.toStdString(),
                                    naturalKey(folder).toStdString(), det->ext.toStdString(),
                                    det->info ? det->info->id.toStdString() : std::string(),
                                    static_cast<int>(det->kind), st.st_size,
                                    st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000,
                                    st.st_ctim.tv_sec * 1000 + st.st_ctim.tv_nsec / 1000000});
        }
    }
    return rows;
}

// The parameter numbers must match the bind calls in sqliteFloor. On a known path every listed
// column is rewritten, but meta_done and taken survive when size and mtime are the same. The
// items.* values are those from before the update, so it does no harm that size and mtime are
// assigned last.
const char kUpsert[] =
    "INSERT INTO items(path, name, name_key, folder, folder_key, ext, kind, fmt, size, mtime, ctime, ctime_est, gen) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT(path) DO UPDATE SET name=excluded.name, name_key=excluded.name_key, folder=excluded.folder, "
    "folder_key=excluded.folder_key, ext=excluded.ext, kind=excluded.kind, fmt=excluded.fmt, gen=excluded.gen, "
    "ctime=excluded.ctime, ctime_est=excluded.ctime_est, "
    "meta_done=CASE WHEN items.size=excluded.size AND items.mtime=excluded.mtime THEN items.meta_done ELSE 0 END, "
    "taken=CASE WHEN items.size=excluded.size AND items.mtime=excluded.mtime THEN items.taken ELSE NULL END, "
    "size=excluded.size, mtime=excluded.mtime";

// Upserts every row in batches of 400.
Cost sqliteFloor(sqlite3* db, const std::vector<FloorRow>& rows, qint64 gen) {
    // The clocks start before the statement is prepared and are read after it is finalized, so
    // both count towards the floor.
    const double c0 = cpuNow();
    const auto t0 = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kUpsert, -1, &st, nullptr);
    // The inner std::min cuts the last batch short: 1,000 rows make transactions of 400, 400 and
    // 200. With no rows, no transaction is opened.
    for (std::size_t i = 0; i < rows.size(); i += 400) {
        // Without an explicit transaction SQLite would commit after every single upsert, and the
        // floor would mostly measure commits.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::size_t k = i; k < std::min(rows.size(), i + 400); ++k) {
            const FloorRow& r = rows[k];
            // SQLITE_STATIC makes SQLite use the string in place instead of copying it. That holds
            // because `rows` is not changed or freed before the statement has run.
            sqlite3_bind_text(st, 1, r.path.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, r.nameKey.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 4, r.folder.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 5, r.folderKey.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 6, r.ext.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 7, r.kind);
            if (r.fmt.empty())
                sqlite3_bind_null(st, 8);
            else
                sqlite3_bind_text(st, 8, r.fmt.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(st, 9, r.size);
            sqlite3_bind_int64(st, 10, r.mtime);
            sqlite3_bind_int64(st, 11, r.ctime);
            sqlite3_bind_int(st, 12, 0);
            sqlite3_bind_int64(st, 13, gen);
            sqlite3_step(st);
            // A statement must be reset before it can be bound again. Reset keeps the old
            // bindings, so each parameter, the NULL for fmt included, is set afresh for every row.
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(st);
    return Cost::of(c0, t0);
}

// Building the SQL text is left out of the time; preparing, stepping, growing the vector and
// finalizing are in it.
double orderedIdsFloorMs(sqlite3* db, const SortSpec& sort) {
    const std::string sql = "SELECT id FROM items ORDER BY " + sort.orderBy().toStdString();
    const double c0 = cpuNow();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::vector<qint64> ids;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return (cpuNow() - c0) * 1000;
}

// ---- ours ----

struct ScanTimes {
    // -1 means that no "first" event has arrived; ourScan also tests for it so that only the
    // earliest one is timed.
    double firstEventMs = -1;  // wall
    double firstEventCpuMs = -1;
    Cost walk;
    int found = 0;
};

// Our scan up to "walkDone"; the date pass is stopped before it starts.
ScanTimes ourScan(const QString& dbPath, const QString& root) {
    ScanTimes t;
    std::atomic<bool> stop{false};
    const double c0 = cpuNow();
    const auto t0 = Clock::now();
    // The callback subtracts c0 from its own cpuNow(), so the CPU figures mean something only when
    // runScan calls it on the thread that called ourScan.
    auto r = runScan(dbPath, root, [&](const QVariantMap& e) {
        const QString type = e.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("first") && t.firstEventMs < 0) {
            t.firstEventMs = secondsSince(t0) * 1000;
            t.firstEventCpuMs = (cpuNow() - c0) * 1000;
        }
        if (type == QLatin1String("walkDone")) {
            // The time is taken before the stop flag is set, so nothing that happens during the
            // stopping is counted.
            t.walk = Cost::of(c0, t0);
            t.found = e.value(QStringLiteral("found")).toInt();
            stop = true;
        }
    }, stop);
    // A failure is only printed. The caller still gets `t`, with the default values in whatever
    // the events did not fill.
    if (!r) std::printf("scan failed: %s\n", qPrintable(r.error().toString()));
    return t;
}

// `field` includes its colon. For "VmRSS:" n is 6, so parsing starts after the tab, and atol skips
// the padding: "VmRSS:\t   51200 kB" gives 51200. The result is -1 when the file cannot be opened
// or has no such field.
long statusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

// Writing 5 to clear_refs makes Linux set the peak (VmHWM) back to the current resident size.
// Without it, a higher peak from earlier in the process would be taken for the scan's.
void resetPeak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The smallest result of `runs` calls, which drops runs slowed by cold caches or other work. `f`
// must return a double, or std::min does not compile.
template <class F>
double best(int runs, F f) {
    double b = 1e30;
    for (int i = 0; i < runs; ++i) b = std::min(b, f());
    return b;
}

void line(const char* what, const Cost& ours, const char* floorName, const Cost& floor, double target) {
    // Only the CPU ratio decides the verdict: 0.54 s against 0.50 s is 1.08, "ok" for a target of
    // 1.10, while 0.60 s is 1.20 and "OVER".
    const double ratio = ours.cpu / floor.cpu;
    std::printf("%-12s cpu %6.3f s (wall %6.3f) | %-19s cpu %6.3f s (wall %6.3f) | ratio %4.2f (wall %4.2f), "
                "target <= %.2f %s\n",
                what, ours.cpu, ours.wall, floorName, floor.cpu, floor.wall, ratio, ours.wall / floor.wall, target,
                ratio <= target ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A folder given here that lacks the marker file gets the whole generated tree written into
    // it.
    const QString tree = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + QStringLiteral("/tvl-scan-bench");
    generateTree(tree);
    QTemporaryDir work;
    const auto indexAt = [&](const char* name) { return work.filePath(QString::fromLatin1(name)); };

    // Memory first, while the process holds nothing else: the whole first scan.
    walkFloor(tree.toStdString());  // warms the file system caches
    // Read after the warming walk and just before the scan, so that memory the walk left behind
    // counts as idle.
    const long idleKb = statusKb("VmRSS:");
    resetPeak();
    const ScanTimes warm = ourScan(indexAt("mem.sqlite"), tree);
    // Must be read before collectRows, whose rows stay in memory and would raise the peak.
    const long peakKb = statusKb("VmHWM:");

    // Walk floor.
    long files = 0;
    Cost walk;
    for (int run = 0; run < 3; ++run) {
        const double c0 = cpuNow();
        const auto t0 = Clock::now();
        files = walkFloor(tree.toStdString());
        walk = walk.min(Cost::of(c0, t0));
    }

    // SQLite floor: first upsert and rescan into a fresh file each time.
    const std::vector<FloorRow> rows = collectRows(tree);
    Cost floorFirst, floorRescan;
    for (int run = 0; run < 2; ++run) {
        const QString path = indexAt("floor.sqlite");
        QFile::remove(path);
        // The write-ahead log and its shared-memory file belong to the database they were made
        // with; left behind, they could be paired with the new file of the same name.
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        { auto schema = MediaDb::open(path); }  // same schema and pragmas
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        // Cache size, synchronous and busy timeout belong to a connection, so what MediaDb set on
        // its own does not carry over to this one. A negative cache_size is in KiB: 65536 KiB is
        // 64 MiB.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000; "
                     "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
        floorFirst = floorFirst.min(sqliteFloor(db, rows, 1));
        // Needs the rows of the call above: each path now exists, so every upsert takes the
        // conflict branch, with gen 2.
        floorRescan = floorRescan.min(sqliteFloor(db, rows, 2));
        sqlite3_close(db);
    }

    // Ours: first scan into a new index, then the second scan of the same tree.
    Cost first, second;
    double firstEventMs = 1e30, firstEventCpuMs = 1e30;
    int found = 0;
    for (int run = 0; run < 2; ++run) {
        const QString path = indexAt("ours.sqlite");
        QFile::remove(path);
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        const ScanTimes a = ourScan(path, tree);
        first = first.min(a.walk);
        firstEventMs = std::min(firstEventMs, a.firstEventMs);
        firstEventCpuMs = std::min(firstEventCpuMs, a.firstEventCpuMs);
        found = a.found;
        // Same index and same tree as scan `a`, with no removal in between, which is what makes
        // this the rescan. The files of the last run stay for the reload and orderedIds parts
        // below.
        const ScanTimes b = ourScan(path, tree);
        second = second.min(b.walk);
    }

    // The viewer's first reload: open() on an index already holding the rows.
    const MediaSource source{SourceType::filesystem, tree, QStringLiteral("bench")};
    const QString dataFolder = indexAt("data");
    QDir().mkpath(dataFolder);
    // The copy goes where Library looks for this source's index. QFile::copy does not create
    // folders, hence the mkpath before it.
    QFile::copy(indexAt("ours.sqlite"), Library::dbPathFor(source, dataFolder));
    double reloadMs = 1e30, reloadCpuMs = 1e30;
    for (int run = 0; run < 3; ++run) {
        Library lib(source, SortSpec{}, defaultScheduler(), dataFolder);
        double at = -1, atCpu = -1;
        // The clocks start after the constructor, so only open() and what follows it are timed.
        const double c0 = cpuNow();
        const auto t0 = Clock::now();
        QObject::connect(&lib, &Library::changed, [&] {
            // Signals sent while the list is still empty do not count, nor do those after the
            // first filled one.
            if (at >= 0 || lib.ids().isEmpty()) return;
            at = secondsSince(t0) * 1000;
            atCpu = (cpuNow() - c0) * 1000;
        });
        lib.open();
        // This loop runs no events between open() and dispose(), so a change that arrives through
        // the event loop after that is not part of the reload. The wait below lets the scan
        // workers finish before the next run is timed.
        lib.dispose();
        reloadMs = std::min(reloadMs, at);
        reloadCpuMs = std::min(reloadCpuMs, atCpu);
        while (ScanRun::runningWorkers() > 0) QCoreApplication::processEvents();
    }

    std::printf("\ntree: %ld files, %d media rows (%d expected by the floor), %d folders\n", files, found,
                static_cast<int>(rows.size()), kFolders);
    std::printf("walk floor: %.0f files/s; SQLite floor: %.0f rows/s first, %.0f rows/s rescan (CPU time)\n\n",
                files / walk.cpu, rows.size() / floorFirst.cpu, rows.size() / floorRescan.cpu);
    line("first scan", first, "walk + SQLite floor", walk + floorFirst, 1.10);
    line("second scan", second, "rescan floor", floorRescan, 0.25);
    // The same scan against a whole rescan done the floor's way, walk included.
    line("second scan", second, "walk + rescan floor", walk + floorRescan, 0.25);
    // An unchanged tree writes nothing: the rescan is the walk plus reading
    // the index once and comparing in memory.
    line("second scan", second, "bare walk", walk, 1.5);
    std::printf("%-28s %9.3f ms wall, %7.3f ms cpu (target <= 20)\n", "first event", firstEventMs, firstEventCpuMs);
    std::printf("%-28s %9.3f ms wall, %7.3f ms cpu (target <= 50)\n", "first reload after open()", reloadMs,
                reloadCpuMs);

    auto reader = MediaDb::open(indexAt("ours.sqlite"));
    sqlite3* raw = nullptr;
    sqlite3_open(QFile::encodeName(indexAt("ours.sqlite")).constData(), &raw);
    // The same cache size as on the floor connection above; the setting lasts only as long as the
    // connection.
    sqlite3_exec(raw, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    registerTvlRand(raw);
    for (SortField f : kAllSortFields) {
        // Both sides get the same sort, so the bare loop orders by exactly what sort.orderBy()
        // yields for ours.
        const SortSpec sort{f, false, 12345};
        const double oursMs = best(5, [&] {
            const double c0 = cpuNow();
            auto ids = reader->orderedIds(sort);
            // A failed or incomplete list is reported, but its time still takes part in the best
            // of five.
            if (!ids || ids->size() != found) std::printf("orderedIds failed\n");
            return (cpuNow() - c0) * 1000;
        });
        const double floorMs = best(5, [&] { return orderedIdsFloorMs(raw, sort); });
        // These two orders get the looser limit of 60 ms instead of 20. The verdict compares our
        // time with that fixed limit; the bare loop's time is printed for reference only.
        const bool unindexed = f == SortField::random || f == SortField::type;
        std::printf("%-28s %9.3f ms cpu | bare loop %9.3f ms | target <= %d ms %s\n",
                    qPrintable(QStringLiteral("orderedIds ") + sortFieldName(f)), oursMs, floorMs,
                    unindexed ? 60 : 20, oursMs <= (unindexed ? 60 : 20) ? "ok" : "OVER");
    }
    sqlite3_close(raw);
    // Both readings are in kB: a peak of 90112 over an idle 40960 leaves 49152 kB, printed as 48.0
    // MB.
    std::printf("%-28s %9.1f MB above idle (target <= 80) [%d rows]\n", "peak memory of a first scan",
                (peakKb - idleKb) / 1024.0, warm.found);
    // The exit code is 0 even when a line says "OVER", so a script has to read the printed
    // verdicts.
    return 0;
}
