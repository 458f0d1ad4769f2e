#include "src/thumbnails/thumbnail_png.h"

#include "src/thumbnails/image_slab.h"

#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <vector>

namespace tovalin {
namespace {

const QByteArrayView kSignature("\x89PNG\r\n\x1a\n", 8);

// The most pixels the reader inflates: far above any thumbnail (x-large is
// 512 x 512), small enough that a damaged header costs little memory.
constexpr qint64 kMaxPixels = 4096ll * 4096;
// The largest buffer of filtered rows a worker keeps between thumbnails:
// an x-large RGBA one.
constexpr size_t kKeptBuffer = 512 * (512 * 4 + 1);
// A text chunk's value inflates to at most this (a URI of a long path).
constexpr size_t kMaxText = 256 * 1024;

quint32 be32(const char* p) { return qFromBigEndian<quint32>(p); }

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One per thread: allocating one costs more than inflating a small text.
libdeflate_decompressor* decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    return d.get();
}

std::optional<QByteArray> inflateText(QByteArrayView z) {
    for (size_t room = 1024; room <= kMaxText; room *= 4) {
        QByteArray out(qsizetype(room), Qt::Uninitialized);
        size_t got = 0;
        const libdeflate_result r =
            libdeflate_zlib_decompress(decompressor(), z.data(), size_t(z.size()), out.data(), room, &got);
        if (r == LIBDEFLATE_SUCCESS) {
            out.truncate(qsizetype(got));
            return out;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return std::nullopt;
    }
    return std::nullopt;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes one row's filter in place; `prev` is the row above, already
// undone (none for the first row).
bool unfilter(uchar filter, uchar* row, const uchar* prev, int bytes, int bpp) {
    switch (filter) {
    case 0: return true;
    case 1:
        for (int i = bpp; i < bytes; ++i) row[i] = uchar(row[i] + row[i - bpp]);
        return true;
    case 2:
        if (prev)
            for (int i = 0; i < bytes; ++i) row[i] = uchar(row[i] + prev[i]);
        return true;
    case 3:
        for (int i = 0; i < bytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = prev ? prev[i] : 0;
            row[i] = uchar(row[i] + ((left + up) >> 1));
        }
        return true;
    case 4:
        for (int i = 0; i < bytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = prev ? prev[i] : 0;
            const int upLeft = prev && i >= bpp ? prev[i - bpp] : 0;
            row[i] = uchar(row[i] + paeth(left, up, upLeft));
        }
        return true;
    default: return false;
    }
}

void appendChunk(QByteArray& out, const char* type, QByteArrayView data) {
    char head[8];
    qToBigEndian<quint32>(quint32(data.size()), head);
    std::memcpy(head + 4, type, 4);
    out.append(head, 8);
    out.append(data.data(), data.size());
    quint32 crc = libdeflate_crc32(0, type, 4);
    // (A null buffer would make libdeflate answer its initial value.)
    if (!data.isEmpty()) crc = libdeflate_crc32(crc, data.data(), size_t(data.size()));
    char tail[4];
    qToBigEndian<quint32>(crc, tail);
    out.append(tail, 4);
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::optional<ThumbPng> ThumbPng::parse(QByteArrayView bytes) {
    if (!bytes.startsWith(kSignature)) return std::nullopt;
    ThumbPng png;
    qsizetype pos = kSignature.size();
    bool header = false;
    while (pos + 12 <= bytes.size()) {
        const char* at = bytes.data() + pos;
        const quint32 length = be32(at);
        if (length > quint32(bytes.size() - pos - 12)) return std::nullopt;
        const QByteArrayView type(at + 4, 4);
        const QByteArrayView data(at + 8, qsizetype(length));
        const bool crcRight = libdeflate_crc32(0, at + 4, size_t(length) + 4) == be32(at + 8 + length);
        pos += 12 + qsizetype(length);
        if (type == "IHDR") {
            if (!crcRight || length != 13 || header) return std::nullopt;
            png._width = int(std::min<quint32>(be32(data.data()), 1u << 30));
            png._height = int(std::min<quint32>(be32(data.data() + 4), 1u << 30));
            png._depth = uchar(data[8]);
            png._colorType = uchar(data[9]);
            png._interlace = uchar(data[12]);
            // An unknown compression or filter method: the toolkit's
            // reader says no to it.
            if (data[10] != 0 || data[11] != 0) png._depth = 0;
            header = true;
        } else if (type == "IDAT") {
            if (!crcRight || !header) return std::nullopt;
            png._data.push_back(data);
        } else if (type == "IEND") {
            if (!header || png._data.empty()) return std::nullopt;
            return png;
        } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            const qsizetype nul = data.indexOf('\0');
            if (!crcRight || nul <= 0) continue;
            png._texts.push_back(Text{data.first(nul), type[0], data.sliced(nul + 1)});
        } else if (!(uchar(type[0]) & 0x20)) {
            // A critical chunk this reader does not know (PLTE among them):
            // fine when not simple(), where the toolkit's reader reads it.
            if (!crcRight) return std::nullopt;
        }
    }
    return std::nullopt;
}

bool ThumbPng::simple() const {
    return _depth == 8 && (_colorType == 2 || _colorType == 6) && _interlace == 0 && _width > 0 && _height > 0 &&
           qint64(_width) * _height <= kMaxPixels;
}

QString ThumbPng::text(QByteArrayView key) const {
    for (const Text& t : _texts) {
        if (t.key != key) continue;
        switch (t.kind) {
        case 't': return QString::fromLatin1(t.rest.data(), t.rest.size());
        case 'z': {
            if (t.rest.isEmpty() || t.rest[0] != 0) return {};
            const std::optional<QByteArray> v = inflateText(t.rest.sliced(1));
            return v ? QString::fromLatin1(*v) : QString();
        }
        case 'i': {
            // Compressed flag, method, language tag NUL, translated key NUL.
            if (t.rest.size() < 2) return {};
            const bool compressed = t.rest[0] != 0;
            QByteArrayView rest = t.rest.sliced(2);
            for (int i = 0; i < 2; ++i) {
                const qsizetype nul = rest.indexOf('\0');
                if (nul < 0) return {};
                rest = rest.sliced(nul + 1);
            }
            if (!compressed) return QString::fromUtf8(rest.data(), rest.size());
            const std::optional<QByteArray> v = inflateText(rest);
            return v ? QString::fromUtf8(*v) : QString();
        }
        }
    }
    return {};
}

QImage ThumbPng::decode() const {
    if (!simple()) return {};
    const int w = _width, h = _height, bpp = _colorType == 6 ? 4 : 3;
    const size_t rowBytes = size_t(w) * size_t(bpp);
    const size_t total = size_t(h) * (rowBytes + 1);
    QByteArray joined;
    QByteArrayView z;
    if (_data.size() == 1) {
        z = _data.front();
    } else {
        for (const QByteArrayView& d : _data) joined.append(d.data(), d.size());
        z = joined;
    }
    // Deflate packs at most 1032 bytes into one: a header claiming more
    // rows than the stream can hold is damaged, and costs no memory.
    if (total > size_t(z.size()) * 1032 + 64) return {};
    // The filtered rows of thumbnails go to a buffer each worker keeps: a
    // fresh one for every thumbnail cost page faults on pages never touched.
    // A larger picture gets one of its own, not kept.
    thread_local std::vector<uchar> kept;
    std::vector<uchar> own;
    std::vector<uchar>& raw = total <= kKeptBuffer ? kept : own;
    if (raw.size() < total) raw.resize(total);
    // Exactly the rows: a stream that ends early or runs on is damaged.
    if (libdeflate_zlib_decompress(decompressor(), z.data(), size_t(z.size()), raw.data(), total, nullptr) !=
        LIBDEFLATE_SUCCESS)
        return {};
    // Kept for as long as the grid shows it: its memory comes from the slab.
    QImage image = ImageSlab::image(QSize(w, h), bpp == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return {};
    const uchar* prev = nullptr;
    for (int y = 0; y < h; ++y) {
        uchar* row = raw.data() + size_t(y) * (rowBytes + 1);
        if (!unfilter(row[0], row + 1, prev, int(rowBytes), bpp)) return {};
        const uchar* px = row + 1;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (bpp == 3) {
            for (int x = 0; x < w; ++x, px += 3) out[x] = qRgb(px[0], px[1], px[2]);
        } else {
            for (int x = 0; x < w; ++x, px += 4) out[x] = qRgba(px[0], px[1], px[2], px[3]);
        }
        prev = row + 1;
    }
    return image;
}

QByteArray writeThumbPng(const QImage& image, const std::vector<std::pair<QByteArray, QString>>& texts) {
    if (image.isNull()) return {};
    const bool alpha = image.hasAlphaChannel();
    const QImage src = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int w = src.width(), h = src.height(), bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(w) * bpp;

    // Each row with the cheapest-looking of none, sub and up: the smallest
    // sum of the bytes taken as signed, the usual guess at what deflates
    // best. Avg and Paeth cost the reader a pass with a dependency on the
    // byte before, for little gain on thumbnails.
    QByteArray filtered(h * (rowBytes + 1), Qt::Uninitialized);
    std::vector<uchar> sub(static_cast<size_t>(rowBytes)), up(static_cast<size_t>(rowBytes));
    auto cost = [](const uchar* p, qsizetype n) {
        qint64 s = 0;
        for (qsizetype i = 0; i < n; ++i) s += std::abs(int(qint8(p[i])));
        return s;
    };
    for (int y = 0; y < h; ++y) {
        const uchar* row = src.constScanLine(y);
        const uchar* prev = y > 0 ? src.constScanLine(y - 1) : nullptr;
        for (qsizetype i = 0; i < rowBytes; ++i) {
            sub[size_t(i)] = uchar(row[i] - (i >= bpp ? row[i - bpp] : 0));
            up[size_t(i)] = uchar(row[i] - (prev ? prev[i] : 0));
        }
        const qint64 costs[3] = {cost(row, rowBytes), cost(sub.data(), rowBytes), cost(up.data(), rowBytes)};
        int best = 0;
        for (int f = 1; f < 3; ++f)
            if (costs[f] < costs[best]) best = f;
        uchar* out = reinterpret_cast<uchar*>(filtered.data()) + y * (rowBytes + 1);
        out[0] = uchar(best);
        std::memcpy(out + 1, best == 0 ? row : best == 1 ? sub.data() : up.data(), size_t(rowBytes));
    }

    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(6));
    if (!compressor) return {};
    QByteArray z(qsizetype(libdeflate_zlib_compress_bound(compressor.get(), size_t(filtered.size()))),
                 Qt::Uninitialized);
    const size_t zBytes = libdeflate_zlib_compress(compressor.get(), filtered.constData(), size_t(filtered.size()),
                                                   z.data(), size_t(z.size()));
    if (zBytes == 0) return {};
    z.truncate(qsizetype(zBytes));

    QByteArray out;
    out.reserve(z.size() + 1024);
    out.append(kSignature.data(), kSignature.size());
    char ihdr[13];
    qToBigEndian<quint32>(quint32(w), ihdr);
    qToBigEndian<quint32>(quint32(h), ihdr + 4);
    ihdr[8] = 8;
    ihdr[9] = alpha ? 6 : 2;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    appendChunk(out, "IHDR", QByteArrayView(ihdr, 13));
    for (const auto& [key, value] : texts) {
        QByteArray data = key;
        data.append('\0');
        bool latin1 = true;
        for (const QChar c : value) latin1 = latin1 && c.unicode() <= 0xff;
        if (latin1) {
            data.append(value.toLatin1());
            appendChunk(out, "tEXt", data);
        } else {
            // Not compressed, no language tag, no translated key.
            data.append(QByteArray(4, '\0'));
            data.append(value.toUtf8());
            appendChunk(out, "iTXt", data);
        }
    }
    appendChunk(out, "IDAT", z);
    appendChunk(out, "IEND", {});
    return out;
}

}  // namespace tovalin
