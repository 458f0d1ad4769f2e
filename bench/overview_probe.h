#pragma once
// Timing a thumbnail grid from outside through the X display, the same way
// for any program: bench/overview.sh uses it for ours and for nsxiv -t.
//
// The screen is read straight from Xvfb's framebuffer, which Xvfb keeps in a
// memory-mapped file when started with -fbdir (an XWD image): no request to
// the X server, so the watching costs the programs under test almost nothing
// (a grab through the server took 20 to 30 ms of a core each time).
//
// The first screen counts as painted at the last change of the screen before
// it stays still for `quietMs`, provided that still screen shows pictures
// (at least `minCover` of its sampled pixels near one of the pictures' fill
// colours; a grid of placeholders or an empty window does not count). A
// program that paints its thumbnails one by one changes the screen until the
// last visible one is there; nothing either program does after that (making
// thumbnails off screen) shows. Every 4th row is compared, every 4 ms; the
// time of a change is when the look that saw it began.

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <cstring>
#include <optional>
#include <vector>

namespace tovalin::bench {

struct ScreenProbe {
    QString framebuffer;  // Xvfb's -fbdir file, "Xvfb_screen0"
    QList<QColor> colors;
    int quietMs = 2000;
    double minCover = 0.10;
    int timeoutMs = 180000;
};

struct ProbeResult {
    double firstScreenMs = -1;  // -1: never settled on pictures
    double cover = 0;           // share of the settled screen near a fill colour
    int looks = 0;
};

// The pixels of an XWD file as Xvfb maps it: 32 bits a pixel, 0xXXRRGGBB.
struct Framebuffer {
    QFile file;
    const uchar* pixels = nullptr;
    int width = 0, height = 0, bytesPerLine = 0;

    bool open(const QString& path) {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        const uchar* map = file.map(0, file.size());
        if (!map || file.size() < 100) return false;
        // The header is 25 32-bit fields, in the byte order the writer chose.
        auto field = [&](int i) {
            quint32 v;
            std::memcpy(&v, map + 4 * i, 4);
            return v;
        };
        const bool swap = field(0) > 0xffff;
        auto get = [&](int i) { return swap ? qbswap(field(i)) : field(i); };
        if (get(11) != 32) return false;  // bits per pixel
        width = int(get(4));
        height = int(get(5));
        bytesPerLine = int(get(12));
        const qint64 offset = qint64(get(0)) + qint64(get(19)) * 12;  // header, then the colour entries
        if (offset + qint64(bytesPerLine) * height > file.size()) return false;
        pixels = map + offset;
        return true;
    }
    const quint32* row(int y) const { return reinterpret_cast<const quint32*>(pixels + qint64(y) * bytesPerLine); }
};

inline bool nearAny(quint32 px, const QList<QColor>& colors) {
    for (const QColor& c : colors)
        if (std::abs(int((px >> 16) & 0xff) - c.red()) < 24 && std::abs(int((px >> 8) & 0xff) - c.green()) < 24 &&
            std::abs(int(px & 0xff) - c.blue()) < 24)
            return true;
    return false;
}

// Every 4th pixel of every 4th row.
inline std::vector<quint32> sample(const Framebuffer& fb) {
    std::vector<quint32> out;
    out.reserve(size_t(fb.width / 4 + 1) * size_t(fb.height / 4 + 1));
    for (int y = 0; y < fb.height; y += 4) {
        const quint32* line = fb.row(y);
        for (int x = 0; x < fb.width; x += 4) out.push_back(line[x] & 0xffffff);
    }
    return out;
}

inline double coverOf(const std::vector<quint32>& pixels, const QList<QColor>& colors) {
    qint64 hits = 0;
    for (const quint32 px : pixels) hits += nearAny(px, colors);
    return pixels.empty() ? 0 : double(hits) / double(pixels.size());
}

// Starts `command` and watches the screen until its first screen is painted.
// The process is left running for the caller.
inline ProbeResult probeFirstScreen(QProcess& process, const QStringList& command, const ScreenProbe& p) {
    ProbeResult r;
    Framebuffer fb;
    if (!fb.open(p.framebuffer)) return r;
    std::vector<quint32> last;
    double lastChange = -1;
    bool coverKnown = false;
    QElapsedTimer since;
    since.start();
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted()) return r;
    while (since.elapsed() < p.timeoutMs) {
        const double at = double(since.nsecsElapsed()) / 1e6;
        std::vector<quint32> now = sample(fb);
        ++r.looks;
        if (now != last) {
            lastChange = at;
            last = std::move(now);
            coverKnown = false;
        } else if (at - lastChange >= p.quietMs) {
            // Worked out once a screen has stayed still, not at each change:
            // it costs milliseconds of a core, which the program watched
            // would lose while it paints.
            if (!coverKnown) r.cover = coverOf(last, p.colors);
            coverKnown = true;
            if (r.cover >= p.minCover) {
                r.firstScreenMs = lastChange;
                break;
            }
        }
        QThread::msleep(4);
    }
    return r;
}

}  // namespace tovalin::bench
