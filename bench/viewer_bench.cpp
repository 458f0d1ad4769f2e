// Driver of bench/viewer.sh: makes the photo folders, runs our viewer as a
// minimal host would, and measures any viewer from outside through the X
// display (so ours and the peers are timed the same way).
//
//   viewer_bench make DIR COUNT MEGAPIXELS     photos p0001.jpg ... (20 distinct
//                                              pictures, hard-linked) + colors.txt
//   viewer_bench run DIR                       our viewer, 1920x1080 at (0, 0)
//   viewer_bench probe OPTIONS -- COMMAND...   starts COMMAND and measures it
//                                              (--starts N: the first photo is
//                                              the median of N start-ups)
//
// The probe watches one row of the screen (y = 540): a photo counts as shown
// when at least 24 pixels of the row have its fill colour. Keys go through one
// long-lived `xdotool -` so that no process start sits inside a timing.
#include "support/bench_photos.h"
#include "support/bench_viewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace tovalin;

constexpr int kDistinct = bench::kDistinctPhotos;

int make(const QString& dir, int count, double megapixels) {
    QDir().mkpath(dir);
    const int w = int(std::sqrt(megapixels * 1e6 * 4 / 3)), h = w * 3 / 4;
    QFile colors(QDir(dir).filePath("colors.txt"));
    if (!colors.open(QIODevice::WriteOnly)) return 1;
    QTextStream out(&colors);
    QStringList sources;
    for (int i = 0; i < kDistinct; ++i) {
        const QColor c = bench::photoColor(i);
        const QImage image = bench::texturedPicture(w, h, c, quint32(i + 1));
        const QString src = QDir(dir).filePath(QStringLiteral(".src%1.jpg").arg(i));
        if (!image.save(src, "JPEG", 90)) return 1;
        sources << src;
        out << c.name() << '\n';
    }
    for (int k = 0; k < count; ++k) {
        const QString name = QDir(dir).filePath(QStringLiteral("p%1.jpg").arg(k + 1, 4, 10, QLatin1Char('0')));
        QFile::remove(name);
        if (::link(sources[k % kDistinct].toLocal8Bit().constData(), name.toLocal8Bit().constData()) != 0) return 1;
    }
    std::printf("made %d photos of %dx%d in %s\n", count, w, h, qPrintable(dir));
    return 0;
}

int run(int argc, char** argv, const QString& dir) {
    bench::prepareProcess();
    QApplication app(argc, argv);
    bench::applyAppLook(app);
    bench::BenchViewer viewer(dir);
    return app.exec();
}

struct Probe {
    QList<QColor> colors;
    QString nextKey = QStringLiteral("Right");
    QString jumpKeys;  // empty: no jumps
    int steps = 40;
    int intervalMs = 300;
    int jumps = 10;
    int jumpSize = 10;
    int starts = 1;  // start-ups timed; the first photo reported is their median
    // The slideshow: its key (empty: none), the interval the viewer was
    // configured with, and the steps timed. A step's time runs from the
    // moment it falls due (the key press plus k intervals) to the new photo,
    // so that, like a Right step, it holds the key's way into the viewer
    // (once, for the start) and everything after the viewer's timer.
    QString slideshowKey;
    int slideshowIntervalMs = 2000;
    int slideshowSteps = 6;
    // How long before a step falls due the screen is watched; negative:
    // through the whole interval.
    int slideshowWatchLeadMs = 50;
};

bool near(QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) < 20 && std::abs(qGreen(a) - b.green()) < 20 &&
           std::abs(qBlue(a) - b.blue()) < 20;
}

bool shows(QScreen* screen, const QColor& c) {
    const QImage row = screen->grabWindow(0, 0, 540, 1920, 1).toImage().convertToFormat(QImage::Format_RGB32);
    int hits = 0;
    const auto* px = reinterpret_cast<const QRgb*>(row.constScanLine(0));
    for (int x = 0; x < row.width(); x += 2) hits += near(px[x], c);
    return hits >= 24;
}

// Milliseconds until `c` shows, or -1 after `timeoutMs`.
double waitFor(QScreen* screen, const QColor& c, const QElapsedTimer& since, qint64 timeoutMs) {
    while (since.elapsed() < timeoutMs) {
        if (shows(screen, c)) return since.nsecsElapsed() / 1e6;
        QThread::usleep(500);
    }
    return -1;
}

qint64 memoryKb(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

double percentile(QList<double> v, double p) {
    if (v.isEmpty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(p * (v.size() - 1) + 0.5))];
}

int probe(int argc, char** argv, const Probe& p, const QString& name, const QStringList& command) {
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"), {QStringLiteral("-")});
    if (!xdo.waitForStarted()) return 1;
    auto send = [&](const QString& cmd) {
        xdo.write((cmd + '\n').toUtf8());
        xdo.waitForBytesWritten();
    };
    send(QStringLiteral("mousemove 960 540"));

    // Start-ups before the one that is measured further: a single start on a
    // shared machine says little.
    QList<double> firsts;
    for (int i = 1; i < p.starts; ++i) {
        QProcess once;
        once.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        once.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        once.start(command.first(), command.mid(1));
        if (!once.waitForStarted()) return 1;
        firsts << waitFor(screen, p.colors[0], t, 60000);
        once.terminate();
        if (!once.waitForFinished(3000)) once.kill();
        QThread::msleep(300);
    }

    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer start;
    start.start();
    viewer.start(command.first(), command.mid(1));
    if (!viewer.waitForStarted()) return 1;
    firsts << waitFor(screen, p.colors[0], start, 60000);
    const double first = firsts.contains(-1.0) ? -1.0 : percentile(firsts, 0.5);
    QThread::msleep(1000);
    const qint64 pid = viewer.processId();
    const qint64 openedPeak = memoryKb(pid, "VmHWM:");
    send(QStringLiteral("mousemove 961 540"));  // focus follows the pointer without a window manager

    QList<double> steps;
    qint64 stepsPeak = -1;
    int at = 0;
    for (int i = 0; i < p.steps; ++i) {
        QElapsedTimer t;
        t.start();
        send(QStringLiteral("key ") + p.nextKey);
        ++at;
        steps << waitFor(screen, p.colors[at % p.colors.size()], t, 5000);
        if (i + 1 == 20) stepsPeak = memoryKb(pid, "VmHWM:");
        while (t.elapsed() < p.intervalMs) QThread::usleep(500);
    }
    QList<double> jumps;
    if (!p.jumpKeys.isEmpty()) {
        for (int i = 0; i < p.jumps; ++i) {
            QThread::msleep(600);  // past any step animation and prefetch
            QElapsedTimer t;
            t.start();
            send(QStringLiteral("key --delay 0 ") + p.jumpKeys);
            at += p.jumpSize;
            jumps << waitFor(screen, p.colors[at % p.colors.size()], t, 5000);
        }
    }
    QList<double> shows;
    if (!p.slideshowKey.isEmpty()) {
        QThread::msleep(600);
        QElapsedTimer t;
        t.start();
        send(QStringLiteral("key ") + p.slideshowKey);
        for (int k = 1; k <= p.slideshowSteps; ++k) {
            ++at;
            const qint64 dueMs = qint64(k) * p.slideshowIntervalMs;
            // The screen is watched from shortly before the step falls due,
            // as a Right step is watched from its key: grabbing the screen
            // through the whole interval keeps the X server and a core busy
            // under the viewer, which no Right step has to share.
            if (p.slideshowWatchLeadMs >= 0)
                while (t.elapsed() < dueMs - p.slideshowWatchLeadMs) QThread::msleep(1);
            const double seen = waitFor(screen, p.colors[at % p.colors.size()], t, dueMs + 2 * p.slideshowIntervalMs);
            shows << (seen < 0 ? -1.0 : seen - double(dueMs));
        }
        send(QStringLiteral("key Escape"));  // any key stops it
    }
    std::printf("%-8s first_photo_ms=%.0f first_photo_runs=%lld step_median_ms=%.1f step_p95_ms=%.1f", qPrintable(name),
                first, qlonglong(firsts.size()),
                percentile(steps, 0.5), percentile(steps, 0.95));
    if (!jumps.isEmpty())
        std::printf(" jump_median_ms=%.1f jump_p95_ms=%.1f", percentile(jumps, 0.5), percentile(jumps, 0.95));
    else
        std::printf(" jump_median_ms=- jump_p95_ms=-");
    if (!shows.isEmpty()) {
        std::printf(" slideshow_step_median_ms=%.1f slideshow_step_p95_ms=%.1f", percentile(shows, 0.5),
                    percentile(shows, 0.95));
        // Each step in turn: a delay that grows step after step is a beat
        // that drifts rather than a slow step.
        QStringList each;
        for (double v : shows) each << QString::number(v, 'f', 1);
        std::printf(" slideshow_steps_ms=%s", qPrintable(each.join(',')));
    } else {
        std::printf(" slideshow_step_median_ms=- slideshow_step_p95_ms=-");
    }
    std::printf(" peak_open_mib=%.0f peak_20_steps_mib=%.0f missed=%lld\n", openedPeak / 1024.0, stepsPeak / 1024.0,
                qlonglong(std::count(steps.begin(), steps.end(), -1.0) + std::count(jumps.begin(), jumps.end(), -1.0) +
                          std::count(shows.begin(), shows.end(), -1.0)));
    std::fflush(stdout);
    viewer.terminate();
    if (!viewer.waitForFinished(3000)) viewer.kill();
    xdo.closeWriteChannel();
    xdo.waitForFinished(1000);
    return first < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    if (args.size() >= 4 && args[0] == "make") return make(args[1], args[2].toInt(), args[3].toDouble());
    if (args.size() >= 2 && args[0] == "run") return run(argc, argv, args[1]);
    if (args.size() >= 2 && args[0] == "probe") {
        Probe p;
        QString name = QStringLiteral("viewer");
        const qsizetype dash = args.indexOf(QStringLiteral("--"));
        if (dash < 0) return 2;
        for (qsizetype i = 1; i + 1 < dash; i += 2) {
            const QString& k = args[i];
            const QString& v = args[i + 1];
            if (k == "--name") name = v;
            else if (k == "--colors") {
                QFile f(v);
                if (!f.open(QIODevice::ReadOnly)) return 2;
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (!line.isEmpty()) p.colors << QColor(QString::fromLatin1(line));
            } else if (k == "--next-key") p.nextKey = v;
            else if (k == "--jump-keys") p.jumpKeys = v;
            else if (k == "--jump-size") p.jumpSize = v.toInt();
            else if (k == "--steps") p.steps = v.toInt();
            else if (k == "--jumps") p.jumps = v.toInt();
            else if (k == "--starts") p.starts = std::max(1, v.toInt());
            else if (k == "--slideshow-key") p.slideshowKey = v;
            else if (k == "--slideshow-interval-ms") p.slideshowIntervalMs = v.toInt();
            else if (k == "--slideshow-steps") p.slideshowSteps = v.toInt();
            else if (k == "--slideshow-watch-lead-ms") p.slideshowWatchLeadMs = v.toInt();
        }
        if (p.colors.isEmpty()) return 2;
        return probe(argc, argv, p, name, args.mid(dash + 1));
    }
    std::fprintf(stderr, "usage: viewer_bench make DIR COUNT MP | run DIR | probe [--name N] --colors FILE "
                         "[--next-key K] [--jump-keys KEYS --jump-size N] [--starts N] "
                         "[--slideshow-key K --slideshow-interval-ms MS --slideshow-steps N "
                         "--slideshow-watch-lead-ms MS] -- COMMAND...\n");
    return 2;
}
