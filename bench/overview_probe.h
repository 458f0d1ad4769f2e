#pragma once
// Timing a thumbnail grid from outside through the X display, the same way
// for any program: bench/overview.sh uses it for ours and for nsxiv -t.
//
// The first screen counts as painted at the last change of the screen before
// it stays still for `quietMs`, provided that still screen shows pictures
// (at least `minCover` of its sampled pixels near one of the pictures' fill
// colours; a grid of placeholders does not count). A program that paints its
// thumbnails one by one changes the screen until the last visible one is
// there; nothing either program does after that (making thumbnails off
// screen) shows. The time of a change is the start of the grab that saw it.

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace tovalin::bench {

struct ScreenProbe {
    QList<QColor> colors;
    int quietMs = 2000;
    double minCover = 0.10;
    int timeoutMs = 180000;
};

struct ProbeResult {
    double firstScreenMs = -1;  // -1: never settled on pictures
    double cover = 0;           // share of the settled screen near a fill colour
    int grabs = 0;
    double grabMs = 0;  // mean time of one grab, the resolution of the figure
};

// Whether `px` is near one of `colors` (the pictures' fills plus texture).
inline bool nearAny(QRgb px, const QList<QColor>& colors) {
    for (const QColor& c : colors)
        if (std::abs(qRed(px) - c.red()) < 24 && std::abs(qGreen(px) - c.green()) < 24 &&
            std::abs(qBlue(px) - c.blue()) < 24)
            return true;
    return false;
}

// The share of every 4th pixel of every 4th row near a fill colour.
inline double coverOf(const QImage& frame, const QList<QColor>& colors) {
    qint64 hits = 0, seen = 0;
    for (int y = 0; y < frame.height(); y += 4) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); x += 4, ++seen) hits += nearAny(line[x], colors);
    }
    return seen ? double(hits) / double(seen) : 0;
}

// Starts `command` and watches the screen until its first screen is painted.
// The process is left running for the caller.
inline ProbeResult probeFirstScreen(QProcess& process, const QStringList& command, const ScreenProbe& p) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ProbeResult r;
    QImage last;
    double lastChange = -1;
    double grabTotal = 0;
    QElapsedTimer since;
    since.start();
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted()) return r;
    while (since.elapsed() < p.timeoutMs) {
        const double at = double(since.nsecsElapsed()) / 1e6;
        QImage frame = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        grabTotal += double(since.nsecsElapsed()) / 1e6 - at;
        ++r.grabs;
        const bool same = !last.isNull() && frame.sizeInBytes() == last.sizeInBytes() &&
                          std::memcmp(frame.constBits(), last.constBits(), size_t(frame.sizeInBytes())) == 0;
        if (!same) {
            lastChange = at;
            last = std::move(frame);
            r.cover = coverOf(last, p.colors);
        } else if (at - lastChange >= p.quietMs && r.cover >= p.minCover) {
            r.firstScreenMs = lastChange;
            break;
        }
        QThread::msleep(2);
    }
    r.grabMs = r.grabs ? grabTotal / r.grabs : 0;
    return r;
}

}  // namespace tovalin::bench
