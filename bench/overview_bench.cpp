// Driver of bench/overview.sh: makes the photo folders, runs our grid as a
// minimal host would, times any grid from outside, and measures the grid's
// frames, its opening on a big index and its memory from inside.
//
//   overview_bench make DIR COUNT MEGAPIXELS   photos p0001.jpg ... (20 distinct
//                                              pictures in DIR/.src, hard-linked)
//                                              and DIR/colors.txt
//   overview_bench drop DIR                    evicts DIR's pictures from the
//                                              page cache (posix_fadvise)
//   overview_bench run DIR DATA                our grid over DIR, 1920x1080 at (0, 0),
//                                              index in DATA
//   overview_bench probe [--name N] [--quiet-ms MS] [--timeout-s S] --fb XVFB_SCREEN_FILE --colors FILE -- COMMAND...
//                                              start to first screen, from outside
//                                              (given up after S seconds, 180 unless told)
//   overview_bench scroll DIR DATA [--step PX] the whole folder scrolled, one
//                                              synchronous repaint per frame
//   overview_bench big ROOT DATA [--count N]   the pager over N items, G, the
//                                              grid's first paint; memory of both
//   overview_bench reads FOLDER                the cost of reading one cached thumbnail
//                                              of FOLDER: the toolkit's writer and reader
//                                              against the cache's own
#include "screens/overview_screen.h"
#include "screens/viewer_screen.h"
#include "src/library.h"
#include "src/overview/overview_model.h"
#include "src/thumbnails/thumbnail_loader.h"
#include "src/thumbnails/thumbnail_png.h"
#include "src/ui/window_buffer.h"
#include "support/bench_photos.h"
#include "support/bench_tree.h"
#include "support/bench_viewer.h"
#include "support/bench_wait.h"
#include "overview_probe.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tovalin;

constexpr int kDistinct = bench::kDistinctPhotos;
using bench::photoColor;
using bench::texturedPicture;

QStringList sourcesOf(const QString& dir) {
    QStringList out;
    for (int i = 0; i < kDistinct; ++i) out << QDir(dir).filePath(QStringLiteral(".src/s%1.jpg").arg(i));
    return out;
}

int make(const QString& dir, int count, double megapixels) {
    QDir().mkpath(dir + QStringLiteral("/.src"));
    const int w = int(std::sqrt(megapixels * 1e6 * 4 / 3)), h = w * 3 / 4;
    QFile colors(QDir(dir).filePath(QStringLiteral("colors.txt")));
    if (!colors.open(QIODevice::WriteOnly)) return 1;
    QTextStream out(&colors);
    const QStringList sources = sourcesOf(dir);
    for (int i = 0; i < kDistinct; ++i) {
        if (!texturedPicture(w, h, photoColor(i), quint32(i + 1)).save(sources[i], "JPEG", 90)) return 1;
        out << photoColor(i).name() << '\n';
    }
    for (int k = 0; k < count; ++k) {
        const QString name = QDir(dir).filePath(QStringLiteral("p%1.jpg").arg(k + 1, 5, 10, QLatin1Char('0')));
        QFile::remove(name);
        if (::link(QFile::encodeName(sources[k % kDistinct]).constData(), QFile::encodeName(name).constData()) != 0)
            return 1;
    }
    std::printf("made %d photos of %dx%d in %s\n", count, w, h, qPrintable(dir));
    return 0;
}

// The pictures are hard links of the sources: dropping the sources' pages
// drops them all.
int drop(const QString& dir) {
    for (const QString& s : sourcesOf(dir)) {
        const int fd = ::open(QFile::encodeName(s).constData(), O_RDONLY);
        if (fd < 0) return 1;
        (void)::fdatasync(fd);
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return 0;
}

// The rows whose cells are at least partly on screen.
std::vector<int> visibleRows(const OverviewScreen& grid) {
    std::vector<int> rows;
    QListView* view = grid.view();
    const QRect area = view->viewport()->rect();
    const int n = view->model()->rowCount();
    const QModelIndex first = view->indexAt(QPoint(1, 1));
    for (int r = first.isValid() ? first.row() : 0; r < n; ++r) {
        const QRect cell = view->visualRect(view->model()->index(r, 0));
        if (cell.top() >= area.bottom()) break;
        if (cell.intersects(area)) rows.push_back(r);
    }
    return rows;
}

// Whether every cell on screen has its thumbnail (or its failure card).
bool screenReady(OverviewScreen& grid) {
    const std::vector<int> rows = visibleRows(grid);
    if (rows.empty()) return false;
    for (const int r : rows) {
        const QString path = grid.view()->model()->index(r, 0).data(OverviewModel::PathRole).toString();
        if (path.isEmpty() || !grid.loader().entry(path)) return false;
    }
    return true;
}

// Notes the first paint of `target`.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* target, const QElapsedTimer& since, const char* what) : _since(since), _what(what) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::fprintf(stderr, "in process: %s at %lld ms\n", _what, qlonglong(_since.elapsed()));
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    const QElapsedTimer& _since;
    const char* _what;
};

// Our grid over `dir`, as a host that opens straight into it would show it.
struct BenchGrid {
    std::unique_ptr<Library> library;
    std::unique_ptr<OverviewScreen> grid;

    BenchGrid(const QString& dir, const QString& data) {
        library = std::make_unique<Library>(MediaSource{SourceType::filesystem, dir, QDir(dir).dirName()},
                                            SortSpec{SortField::name, false, 1}, defaultScheduler(), data);
        grid = std::make_unique<OverviewScreen>(*library, OverviewScreen::Callbacks{});
        grid->setWindowFlag(Qt::FramelessWindowHint);
        grid->setGeometry(0, 0, 1920, 1080);
        // As the program's own window does (startApp).
        keepWindowBufferReady(*grid);
        grid->show();
        library->open();
    }
    ~BenchGrid() {
        grid.reset();
        library.reset();
    }
};

int run(int argc, char** argv, const QString& dir, const QString& data) {
    QElapsedTimer since;
    since.start();
    bench::prepareProcess();
    QApplication app(argc, argv);
    bench::applyAppLook(app);
    const qint64 appMs = since.elapsed();
    BenchGrid g(dir, data);
    std::fprintf(stderr, "in process: application %lld ms, grid shown and index open %lld ms (%lld items)\n",
                 qlonglong(appMs), qlonglong(since.elapsed()), qlonglong(g.library->ids().size()));
    PaintWatch firstPaint(g.grid->view()->viewport(), since, "first grid paint");
    // Our own view of the moment, beside the one measured from outside:
    // looked at when a thumbnail arrives, so the looking costs little.
    bool told = false;
    QObject::connect(&g.grid->loader(), &ThumbnailLoader::ready, g.grid.get(), [&] {
        if (told || !screenReady(*g.grid)) return;
        told = true;
        std::fprintf(stderr, "first screen ready in process at %lld ms\n", qlonglong(since.elapsed()));
    }, Qt::QueuedConnection);
    return app.exec();
}

qint64 statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 pssKb() {
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').first().toLongLong();
    return -1;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

int scroll(int argc, char** argv, const QString& dir, const QString& data, int step) {
    bench::prepareProcess();
    QApplication app(argc, argv);
    bench::applyAppLook(app);
    int count = 0;
    {
        // Fills the thumbnail cache for the whole folder (a no-op when it is).
        BenchGrid fill(dir, data);
        if (!bench::waitUntil([&] { return fill.library->walkDone() && !fill.library->scanning(); }, 300000)) return 1;
        count = int(fill.library->ids().size());
        QScrollBar* bar = fill.grid->view()->verticalScrollBar();
        for (int v = 0;; v += 1080 / 2) {
            bar->setValue(std::min(v, bar->maximum()));
            if (!bench::waitUntil([&] { return screenReady(*fill.grid); }, 60000)) return 1;
            if (v >= bar->maximum()) break;
        }
    }
    // A fresh grid: nothing in memory, every thumbnail in the cache on disk.
    BenchGrid g(dir, data);
    if (!bench::waitUntil([&] { return g.library->walkDone() && screenReady(*g.grid); }, 60000)) return 1;
    QListView* view = g.grid->view();
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> frames;
    int unready = 0;
    const quint64 paints0 = g.grid->delegate().paints();
    QElapsedTimer t;
    for (int v = step; v <= bar->maximum() + step - 1; v += step) {
        t.start();
        bar->setValue(std::min(v, bar->maximum()));
        // Everything the UI thread has to do for this frame: the thumbnails
        // that arrived, the requests for the new rows, the paint.
        QCoreApplication::processEvents();
        const double eventsMs = double(t.nsecsElapsed()) / 1e6;
        view->viewport()->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        frames.push_back(ms);
        const bool ready = screenReady(*g.grid);
        if (!ready) ++unready;
        std::fprintf(stderr, "frame %zu at %d px: %.2f ms (events %.2f, paint %.2f)%s\n", frames.size(), bar->value(),
                     ms, eventsMs, ms - eventsMs, ready ? "" : " (placeholders)");
        // The rest of a 60 Hz frame, for the workers.
        if (ms < 16.7) QThread::usleep(useconds_t((16.7 - ms) * 1000));
    }
    const auto over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.0; });
    std::printf("scroll items=%d step_px=%d frames=%zu cells_painted=%llu median_ms=%.2f p99_ms=%.2f max_ms=%.2f "
                "over_16ms=%lld frames_with_placeholders=%d\n",
                count, step, frames.size(), static_cast<unsigned long long>(g.grid->delegate().paints() - paints0),
                percentile(frames, 0.5), percentile(frames, 0.99), percentile(frames, 1.0), static_cast<long long>(over),
                unready);
    return 0;
}

// `count` photos in folders of 1,000, hard links of a few small JPEGs.
void makeBig(const QString& root, int count) {
    const QString marker = root + QStringLiteral("/.complete");
    if (QFile::exists(marker)) return;
    std::printf("making %d photos under %s ...\n", count, qPrintable(root));
    std::fflush(stdout);
    QDir().mkpath(root + QStringLiteral("/.src"));
    QStringList sources;
    for (int i = 0; i < kDistinct; ++i) {
        sources << root + QStringLiteral("/.src/s%1.jpg").arg(i);
        texturedPicture(1024, 768, photoColor(i), quint32(i + 1)).save(sources.last(), "JPEG", 85);
    }
    for (int k = 0; k < count; ++k) {
        const QString folder = root + QStringLiteral("/f%1").arg(k / 1000, 3, 10, QLatin1Char('0'));
        if (k % 1000 == 0) QDir().mkpath(folder);
        const QString name = folder + QStringLiteral("/p%1.jpg").arg(k, 6, 10, QLatin1Char('0'));
        (void)::link(QFile::encodeName(sources[k % kDistinct]).constData(), QFile::encodeName(name).constData());
    }
    QFile m(marker);
    (void)m.open(QIODevice::WriteOnly);
}

int big(int argc, char** argv, const QString& root, const QString& data, int count) {
    bench::prepareProcess();
    QApplication app(argc, argv);
    bench::applyAppLook(app);
    makeBig(root, count);
    auto library = std::make_unique<Library>(MediaSource{SourceType::filesystem, root, QDir(root).dirName()},
                                             SortSpec{SortField::name, false, 1}, defaultScheduler(), data);
    auto viewer = std::make_unique<ViewerScreen>(*library, ViewerScreen::Callbacks{});
    viewer->setWindowFlag(Qt::FramelessWindowHint);
    viewer->setGeometry(0, 0, 1920, 1080);
    viewer->show();
    library->open();
    QElapsedTimer t;
    t.start();
    if (!bench::waitUntil([&] { return library->walkDone() && !library->scanning(); }, 900000)) return 1;
    std::printf("big index: %lld items (open and scan %.1f s)\n", qlonglong(library->ids().size()),
                double(t.elapsed()) / 1000.0);
    bench::spinFor(3000);  // the first photo decoded, the neighbours prefetched
    const qint64 pagerRss = statusKb("VmRSS:"), pagerPss = pssKb();

    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : viewer.get();
    t.restart();
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    OverviewScreen* grid = viewer->overview();
    if (!grid) {
        std::fprintf(stderr, "G did not open the grid\n");
        return 1;
    }
    if (!bench::waitUntil([&] { return grid->delegate().paints() > 0; }, 10000)) return 1;
    const double firstPaint = double(t.nsecsElapsed()) / 1e6;
    if (!bench::waitUntil([&] { return screenReady(*grid); }, 60000)) return 1;
    const double ready = double(t.nsecsElapsed()) / 1e6;
    bench::spinFor(3000);  // a screen ahead made too
    const qint64 gridRss = statusKb("VmRSS:"), gridPss = pssKb();
    std::printf("big items=%lld open_first_paint_ms=%.1f open_screen_ready_ms=%.1f pager_rss_mib=%.1f "
                "grid_rss_mib=%.1f rss_above_mib=%.1f pager_pss_mib=%.1f grid_pss_mib=%.1f pss_above_mib=%.1f\n",
                qlonglong(library->ids().size()), firstPaint, ready, pagerRss / 1024.0, gridRss / 1024.0,
                (gridRss - pagerRss) / 1024.0, pagerPss / 1024.0, gridPss / 1024.0, (gridPss - pagerPss) / 1024.0);
    viewer.reset();
    library.reset();
    return 0;
}

// Reading the thumbnails of a cache folder, as the grid's look-ups read
// them, three ways over the same pictures: the toolkit's reader on files its
// writer made (how the cache was read and written before), the toolkit's
// reader on our files, and our reader on our files. Best of 5 passes.
int reads(const QString& folder) {
    std::vector<QByteArray> ours, toolkits;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        ours.push_back(f.readAll());
        QImage image = QImage::fromData(ours.back(), "png");
        QByteArray again;
        QBuffer out(&again);
        out.open(QIODevice::WriteOnly);
        if (image.isNull() || !QImageWriter(&out, "png").write(image)) return 1;
        toolkits.push_back(again);
    }
    if (ours.empty()) return 1;
    auto best = [](const std::vector<QByteArray>& files, auto read) {
        double bestMs = 1e9;
        for (int pass = 0; pass < 5; ++pass) {
            QElapsedTimer t;
            t.start();
            for (const QByteArray& b : files)
                if (read(b).isNull()) return -1.0;
            bestMs = std::min(bestMs, double(t.nsecsElapsed()) / 1e6 / double(files.size()));
        }
        return bestMs;
    };
    auto toolkit = [](const QByteArray& b) {
        QByteArray copy = b;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        return QImageReader(&in, "png").read();
    };
    auto own = [](const QByteArray& b) {
        const std::optional<ThumbPng> png = ThumbPng::parse(b);
        return png && !png->text("Thumb::MTime").isEmpty() ? png->decode() : QImage();
    };
    const double before = best(toolkits, toolkit), toolkitOnOurs = best(ours, toolkit), now = best(ours, own);
    qint64 ourBytes = 0, toolkitBytes = 0;
    for (size_t i = 0; i < ours.size(); ++i) ourBytes += ours[i].size(), toolkitBytes += toolkits[i].size();
    std::printf("reads files=%zu toolkit_written_toolkit_read_ms=%.3f ours_written_toolkit_read_ms=%.3f "
                "ours_written_ours_read_ms=%.3f ratio=%.2f bytes_ratio=%.2f\n",
                ours.size(), before, toolkitOnOurs, now, now / before, double(ourBytes) / double(toolkitBytes));
    return before < 0 || now < 0 ? 1 : 0;
}

int intOption(const QStringList& args, const QString& name, int fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

int probe(int argc, char** argv, const QStringList& args) {
    QCoreApplication app(argc, argv);
    const qsizetype dash = args.indexOf(QStringLiteral("--"));
    if (dash < 0 || dash + 1 >= args.size()) return 2;
    const QStringList options = args.mid(0, dash);
    bench::ScreenProbe p;
    QString name = QStringLiteral("grid");
    if (const qsizetype i = options.indexOf(QStringLiteral("--name")); i >= 0 && i + 1 < options.size())
        name = options[i + 1];
    p.quietMs = intOption(options, QStringLiteral("--quiet-ms"), p.quietMs);
    p.timeoutMs = intOption(options, QStringLiteral("--timeout-s"), p.timeoutMs / 1000) * 1000;
    if (const qsizetype i = options.indexOf(QStringLiteral("--fb")); i >= 0 && i + 1 < options.size())
        p.framebuffer = options[i + 1];
    if (const qsizetype i = options.indexOf(QStringLiteral("--colors")); i >= 0 && i + 1 < options.size()) {
        QFile f(options[i + 1]);
        if (!f.open(QIODevice::ReadOnly)) return 2;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) p.colors << QColor(QString::fromLatin1(line));
    }
    if (p.colors.isEmpty()) return 2;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const bench::ProbeResult r = bench::probeFirstScreen(process, args.mid(dash + 1), p);
    std::printf("%s first_screen_ms=%.0f cover=%.2f looks=%d\n", qPrintable(name), r.firstScreenMs, r.cover, r.looks);
    std::fflush(stdout);
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(1000);
    return r.firstScreenMs < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const QString mode = args.value(0);
    if (mode == "make" && args.size() >= 4) return make(args[1], args[2].toInt(), args[3].toDouble());
    if (mode == "drop" && args.size() >= 2) return drop(args[1]);
    if (mode == "run" && args.size() >= 3) return run(argc, argv, args[1], args[2]);
    if (mode == "probe") return probe(argc, argv, args.mid(1));
    if (mode == "scroll" && args.size() >= 3)
        return scroll(argc, argv, args[1], args[2], intOption(args, QStringLiteral("--step"), 48));
    if (mode == "reads" && args.size() >= 2) {
        QGuiApplication app(argc, argv);
        return reads(args[1]);
    }
    if (mode == "big" && args.size() >= 3)
        return big(argc, argv, args[1], args[2], intOption(args, QStringLiteral("--count"), 100000));
    std::fprintf(stderr, "usage: overview_bench make DIR COUNT MP | drop DIR | run DIR DATA | "
                         "probe [--name N] [--quiet-ms MS] [--timeout-s S] --fb FILE --colors FILE -- COMMAND... | "
                         "scroll DIR DATA [--step PX] | big ROOT DATA [--count N] | reads FOLDER\n");
    return 2;
}
