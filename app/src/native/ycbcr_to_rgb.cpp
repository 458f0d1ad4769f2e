/*
 * Turns planar 8-bit luma and chroma into an RGB32 image, shrinking by box averaging in the same
 * pass. ycbcrToImage checks the sizes, works out the fixed-point factors and the source spans of
 * the output columns and rows once, then gives bands of rows to convertRows on several threads.
 * The threads only read the planes, factors and spans, and their bands do not overlap, so no lock
 * is needed. The joins come before the return because the helpers use the caller's locals by
 * reference.
 */
#include "src/native/ycbcr_to_rgb.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace tovalin {
namespace {

// Fixed point with 16 fraction bits: exact enough for 8-bit values, and
// the per-pixel work stays in integers.
constexpr int kShift = 16;
// Half a unit in fixed point, added before the right shift so that a channel rounds to the nearest
// value instead of down.
constexpr int kHalf = 1 << (kShift - 1);

struct Coefficients {
    int yScale, yOffset;        // luma to full range
    int crToR, cbToG, crToG, cbToB;
    int cScale;                 // chroma to full range
};

Coefficients coefficientsFor(const YCbCrMatrix& m) {
    const double kg = 1.0 - m.kr - m.kb;
    // Studio luma has 219 steps above 16, stretched here to 255. The factor is stored as 76309, so
    // luma 235 gives 219 * 76309, which rounds to 255 after the shift.
    const double yScale = m.fullRange ? 1.0 : 255.0 / 219.0;
    const double cScale = m.fullRange ? 1.0 : 255.0 / 224.0;
    const auto fixed = [](double v) { return int(std::lround(v * (1 << kShift))); };
    // The values are positional and must follow the order of the struct's fields. With kr 0.299
    // the red factor is 2 * 0.701 = 1.402, stored as 91881.
    return Coefficients{fixed(yScale),
                        m.fullRange ? 0 : 16,
                        fixed(2.0 * (1.0 - m.kr)),
                        fixed(2.0 * (1.0 - m.kb) * m.kb / kg),
                        fixed(2.0 * (1.0 - m.kr) * m.kr / kg),
                        fixed(2.0 * (1.0 - m.kb)),
                        fixed(cScale)};
}

// The source span [from, to) each output column or row covers.
struct Span {
    int from, to;
};
// Divides the source among the outputs with rounded-down bounds, so that neighbouring spans meet
// without gap or overlap as long as out is not above source. Ten samples over four outputs give
// [0,2), [2,5), [5,7) and [7,10). The products are taken in 64 bits because an index times a size
// can exceed an int.
std::vector<Span> spans(int source, int out) {
    std::vector<Span> s(static_cast<std::size_t>(out));
    for (int i = 0; i < out; ++i) {
        const int from = int(qint64(i) * source / out);
        const int to = std::max(from + 1, int(qint64(i + 1) * source / out));
        s[std::size_t(i)] = Span{from, std::min(to, source)};
    }
    return s;
}

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void convertRows(const YCbCrPlanes& in, const Coefficients& k, const std::vector<Span>& xs, const std::vector<Span>& ys,
                 const std::vector<Span>& cxs, const std::vector<Span>& cys, uchar* bits, qsizetype bytesPerLine,
                 int rowFrom, int rowTo) {
    const int outW = int(xs.size());
    const bool grey = !in.cb || !in.cr;
    for (int oy = rowFrom; oy < rowTo; ++oy) {
        auto* line = reinterpret_cast<QRgb*>(bits + qsizetype(oy) * bytesPerLine);
        const Span sy = ys[std::size_t(oy)], cy = cys[std::size_t(oy)];
        for (int ox = 0; ox < outW; ++ox) {
            const Span sx = xs[std::size_t(ox)], cx = cxs[std::size_t(ox)];
            int ySum = 0;
            for (int y = sy.from; y < sy.to; ++y) {
                const std::uint8_t* row = in.y + qsizetype(y) * in.yStride;
                for (int x = sx.from; x < sx.to; ++x) ySum += row[x];
            }
            // 128 is neutral chroma. A grey picture keeps it with a count of 1, so both
            // differences become 0 and all three channels equal the luma. Otherwise the sums
            // restart from 0 on the first chroma row.
            int cbSum = 128, crSum = 128;
            for (int y = cy.from; y < cy.to && !grey; ++y) {
                if (y == cy.from) cbSum = crSum = 0;
                const std::uint8_t* cbRow = in.cb + qsizetype(y) * in.cStride;
                const std::uint8_t* crRow = in.cr + qsizetype(y) * in.cStride;
                for (int x = cx.from; x < cx.to; ++x) {
                    cbSum += cbRow[x];
                    crSum += crRow[x];
                }
            }
            const int yCount = (sy.to - sy.from) * (sx.to - sx.from);
            const int cCount = grey ? 1 : (cy.to - cy.from) * (cx.to - cx.from);
            // Rounded averages, then to full range in fixed point.
            const int yv = (ySum + yCount / 2) / yCount;
            const int cbv = (cbSum + cCount / 2) / cCount - 128;
            const int crv = (crSum + cCount / 2) / cCount - 128;
            const int l = (yv - k.yOffset) * k.yScale;
            const int cb = int((qint64(cbv) * k.cScale) >> kShift);
            const int cr = int((qint64(crv) * k.cScale) >> kShift);
            const int r = (l + cr * k.crToR + kHalf) >> kShift;
            const int g = (l - cb * k.cbToG - cr * k.crToG + kHalf) >> kShift;
            const int b = (l + cb * k.cbToB + kHalf) >> kShift;
            // Strong chroma can leave the range: full-range luma 255 with Cr 255 gives a red of
            // about 433 under BT.601, cut to 255 here.
            line[ox] = qRgb(clamp255(r), clamp255(g), clamp255(b));
        }
    }
}

}  // namespace

std::optional<YCbCrMatrix> YCbCrMatrix::forNclx(int matrixCoefficients, bool fullRange) {
    switch (matrixCoefficients) {
    case 1: return YCbCrMatrix{0.2126, 0.0722, fullRange};
    case 2:
    case 5:
    case 6: return YCbCrMatrix{0.299, 0.114, fullRange};
    default: return std::nullopt;
    }
}

QImage ycbcrToImage(const YCbCrPlanes& in, const YCbCrMatrix& matrix, QSize out, int threads) {
    const bool grey = !in.cb || !in.cr;
    if (!in.y || in.width <= 0 || in.height <= 0 || out.isEmpty() || out.width() > in.width ||
        out.height() > in.height || in.yStride < in.width || in.shiftX < 0 || in.shiftX > 1 || in.shiftY < 0 ||
        in.shiftY > 1)
        return QImage();
    // Rounded up so that an odd size keeps its last chroma sample: width 5 with shift 1 gives (5 +
    // 1) >> 1 = 3.
    const int chromaW = (in.width + (1 << in.shiftX) - 1) >> in.shiftX;
    const int chromaH = (in.height + (1 << in.shiftY) - 1) >> in.shiftY;
    if (!grey && in.cStride < chromaW) return QImage();
    QImage image(out, QImage::Format_RGB32);
    if (image.isNull()) return image;
    const Coefficients k = coefficientsFor(matrix);
    const std::vector<Span> xs = spans(in.width, out.width()), ys = spans(in.height, out.height());
    // The chroma samples under each output pixel's luma span.
    const auto chroma = [](const std::vector<Span>& luma, int shift, int size) {
        std::vector<Span> c(luma.size());
        for (std::size_t i = 0; i < luma.size(); ++i) {
            // The start is held below the size so that the clamp's lower bound cannot pass its
            // upper one, and each span keeps at least one sample to divide by. The end comes from
            // the last luma sample covered: luma [3,6) at shift 1 gives chroma [1,3).
            const int from = std::min(luma[i].from >> shift, size - 1);
            c[i] = Span{from, std::clamp(((luma[i].to - 1) >> shift) + 1, from + 1, size)};
        }
        return c;
    };
    const std::vector<Span> cxs = chroma(xs, in.shiftX, chromaW), cys = chroma(ys, in.shiftY, chromaH);
    uchar* bits = image.bits();  // detached here, before any thread writes
    const qsizetype bpl = image.bytesPerLine();
    // At most one thread for every 64 output rows, and at least one. With 200 rows and 8 threads
    // asked for, 3 parts remain, with bounds 0, 66, 133 and 200.
    const int parts = std::clamp(threads, 1, std::max(1, out.height() / 64));
    const auto rowsOf = [&](int part) { return int(qint64(out.height()) * part / parts); };
    std::vector<std::thread> helpers;
    for (int p = 1; p < parts; ++p)
        helpers.emplace_back([&, p] { convertRows(in, k, xs, ys, cxs, cys, bits, bpl, rowsOf(p), rowsOf(p + 1)); });
    // The calling thread takes the first band itself, so a single part starts no helper at all.
    convertRows(in, k, xs, ys, cxs, cys, bits, bpl, 0, rowsOf(1));
    for (std::thread& t : helpers) t.join();
    return image;
}

}  // namespace tovalin
