#pragma once
// The photos the benchmarks make: a few distinct pictures, each a fill
// colour the screen probes look for, with gentle texture so that a JPEG of
// one is as large as a camera's.

#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace tovalin::bench {

inline constexpr int kDistinctPhotos = 20;

// The fill colour of distinct picture `i`.
inline QColor photoColor(int i) { return QColor::fromHsv((i * 360 / kDistinctPhotos) % 360, 200, 200); }

// `c` with noise and a slow wave over it; the same `seed` gives the same pixels.
inline QImage texturedPicture(int w, int h, const QColor& c, quint32 seed) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(9)) - 4 + int(6 * std::sin(x / 37.0) * std::cos(y / 53.0));
            line[x] = qRgb(std::clamp(c.red() + n, 0, 255), std::clamp(c.green() + n, 0, 255),
                           std::clamp(c.blue() + n, 0, 255));
        }
    }
    return image;
}

}  // namespace tovalin::bench
