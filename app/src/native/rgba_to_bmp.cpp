#include "src/native/rgba_to_bmp.h"

#include <QtEndian>
#include <cstring>

namespace tovalin {

namespace {

constexpr int kHeaderSize = 14 + 108;

void put16(char* at, quint16 v) { qToLittleEndian(v, at); }
void put32(char* at, quint32 v) { qToLittleEndian(v, at); }

}  // namespace

QByteArray rgbaToBmp(const HeifPixels& pixels) {
    const qint64 n = qint64(pixels.width) * pixels.height * 4;
    // The caller's sizes come from a decoder; refuse what cannot be a valid
    // buffer rather than read past it.
    if (pixels.width < 0 || pixels.height < 0 || n != pixels.rgba.size() || n > 0x7fffffff - kHeaderSize)
        return {};
    QByteArray out(kHeaderSize + n, '\0');
    char* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, quint32(kHeaderSize + n));
    put32(h + 10, kHeaderSize);
    put32(h + 14, 108);
    put32(h + 18, quint32(pixels.width));
    put32(h + 22, quint32(-qint32(pixels.height)));  // negative: the first row is the top row
    put16(h + 26, 1);
    put16(h + 28, 32);
    put32(h + 30, 3);  // bit fields
    put32(h + 34, quint32(n));
    put32(h + 38, 2835);
    put32(h + 42, 2835);
    put32(h + 54, 0x00FF0000u);
    put32(h + 58, 0x0000FF00u);
    put32(h + 62, 0x000000FFu);
    put32(h + 66, 0xFF000000u);
    put32(h + 70, 0x57696E20u);  // "Win " colour space

    const auto* src = reinterpret_cast<const uchar*>(pixels.rgba.constData());
    auto* dst = reinterpret_cast<uchar*>(h + kHeaderSize);
    for (qint64 i = 0; i < n; i += 4) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
        dst[i + 3] = src[i + 3];
    }
    return out;
}

}  // namespace tovalin
