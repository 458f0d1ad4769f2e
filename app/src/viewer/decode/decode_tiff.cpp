#include "src/viewer/decode/decode_tiff.h"

#include "src/native/rgba_to_bmp.h"
#include "src/viewer/decode/decode_error.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace tovalin {

namespace {

// Where libtiff's messages of one decode go instead of stderr.
struct Messages {
    QString lastError;
};

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* m = static_cast<Messages*>(user);
    m->lastError = (module && *module ? QString::fromUtf8(module) + QLatin1String(": ") : QString()) + QString::fromUtf8(text);
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct MemorySource {
    const QByteArray& data;
    qint64 pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<MemorySource*>(h);
    const qint64 n = std::clamp<qint64>(m->data.size() - m->pos, 0, size);
    if (n > 0) std::memcpy(buf, m->data.constData() + m->pos, std::size_t(n));
    m->pos += n;
    return tmsize_t(n);
}
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemorySource*>(h);
    qint64 base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    const qint64 target = base + qint64(off);
    if (target < 0) return toff_t(-1);
    m->pos = target;
    return toff_t(target);
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return toff_t(static_cast<MemorySource*>(h)->data.size()); }
// The bytes are handed to libtiff as a read-only mapping: no copies, and
// libtiff's tile reader is only reliable on mapped input.
int memMap(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<MemorySource*>(h);
    *base = const_cast<char*>(m->data.constData());
    *size = toff_t(m->data.size());
    return 1;
}
void memUnmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

std::unique_ptr<TIFFOpenOptions, OptionsFree> makeOptions(Messages& messages) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> o(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(o.get(), onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(o.get(), onWarning, &messages);
    // A lying header must not make libtiff allocate gigabytes for one strip.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), tmsize_t(512) << 20);
    return o;
}

// Pictures up to this many decoded bytes are always decoded; larger ones
// need at least 1 byte of file per kMaxExpansion bytes.
constexpr qint64 kSmallDecode = qint64(64) << 20;
constexpr qint64 kMaxExpansion = 32768;

[[noreturn]] void fail(const Messages& m, const char* fallback) {
    throw DecodeError(DecodeError::Kind::format, m.lastError.isEmpty() ? QString::fromLatin1(fallback) : m.lastError);
}

// Index into a source of `s` samples for output position `d` of `n`: the
// source pixel under the output pixel's centre.
int sampleAt(int d, int n, int s) { return int(std::min<qint64>(s - 1, (qint64(2 * d + 1) * s) / (2 * qint64(n)))); }

// Where each output pixel comes from in the stored (not yet upright) image.
// For orientations 1-4 an output row reads one stored row; for 5-8 an output
// column does. `lineRow[L]` is the stored row of output line L and
// `posCol[p]` the stored column of position p along it.
struct SampleMap {
    int outW = 0, outH = 0;
    bool transposed = false;  // lines are output columns
    std::vector<int> lineRow;
    std::vector<int> posCol;

    qsizetype outIndex(int line, int pos) const {
        return transposed ? qsizetype(pos) * outW + line : qsizetype(line) * outW + pos;
    }
};

SampleMap makeMap(int w, int h, int orientation, QSize out) {
    SampleMap m;
    m.outW = out.width();
    m.outH = out.height();
    m.transposed = orientation >= 5;
    const int uw = m.transposed ? h : w;  // upright size
    const int uh = m.transposed ? w : h;
    std::vector<int> ux(std::size_t(m.outW)), uy(std::size_t(m.outH));
    for (int x = 0; x < m.outW; ++x) ux[std::size_t(x)] = sampleAt(x, m.outW, uw);
    for (int y = 0; y < m.outH; ++y) uy[std::size_t(y)] = sampleAt(y, m.outH, uh);
    // Stored (sx, sy) of upright (ux, uy) per orientation.
    const bool flipX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flipY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    if (!m.transposed) {
        for (int v : uy) m.lineRow.push_back(flipY ? h - 1 - v : v);
        for (int v : ux) m.posCol.push_back(flipX ? w - 1 - v : v);
    } else {
        // sy comes from ux, sx from uy.
        for (int v : ux) m.lineRow.push_back(flipY ? h - 1 - v : v);
        for (int v : uy) m.posCol.push_back(flipX ? w - 1 - v : v);
    }
    return m;
}

quint8 to8(quint32 v16) { return quint8((v16 * 255u + 32767u) / 65535u); }

// Stored rows in reading order, each with the output lines that sample it.
std::vector<std::pair<int, std::vector<int>>> rowsToRead(const SampleMap& map) {
    std::vector<std::pair<int, std::vector<int>>> rows;
    std::vector<int> order(map.lineRow.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return map.lineRow[a] < map.lineRow[b]; });
    for (int line : order) {
        const int row = map.lineRow[std::size_t(line)];
        if (rows.empty() || rows.back().first != row) rows.push_back({row, {}});
        rows.back().second.push_back(line);
    }
    return rows;
}

struct Layout {
    quint32 width = 0, height = 0;
    quint16 bps = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT;
    quint16 orientation = 1;
    int alphaIndex = -1;  // sample holding alpha, or -1
    bool premultiplied = false;
};

Layout readLayout(TIFF* tif) {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = 0xFFFF;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    if (l.orientation < 1 || l.orientation > 8) l.orientation = 1;
    const int base = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    quint16 extraCount = 0;
    quint16* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && l.spp > base) {
        if (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA) {
            l.alphaIndex = base;
            l.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
        }
    } else if (l.photometric == PHOTOMETRIC_RGB && l.spp == 4) {
        l.alphaIndex = 3;  // libtiff's RGBA reader reads an untagged fourth sample so too
        l.premultiplied = true;
    }
    return l;
}

// Scanlines straight from libtiff for the common layouts: strips, one plane,
// 8 or 16-bit unsigned RGB or grey. Anything else goes through libtiff's
// RGBA reader.
bool scanlineLayout(TIFF* tif, const Layout& l) {
    if (TIFFIsTiled(tif) || l.planar != PLANARCONFIG_CONTIG || l.sampleFormat != SAMPLEFORMAT_UINT) return false;
    if (l.bps != 8 && l.bps != 16) return false;
    if (l.photometric == PHOTOMETRIC_RGB) return l.spp >= 3;
    return (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) && l.spp >= 1;
}

void putPixel(uchar* dst, int r, int g, int b, int a, bool premultiplied) {
    if (premultiplied && a < 255) {
        if (a == 0) {
            r = g = b = 0;
        } else {
            r = std::min(255, (r * 255 + a / 2) / a);
            g = std::min(255, (g * 255 + a / 2) / a);
            b = std::min(255, (b * 255 + a / 2) / a);
        }
    }
    dst[0] = uchar(r);
    dst[1] = uchar(g);
    dst[2] = uchar(b);
    dst[3] = uchar(a);
}

void readScanlines(TIFF* tif, const Layout& l, const SampleMap& map, uchar* out, const Messages& m) {
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0 || qint64(lineSize) < qint64(l.width) * l.spp * (l.bps / 8)) fail(m, "Could not read this TIFF");
    std::vector<uchar> line(static_cast<std::size_t>(lineSize));
    const bool gray = l.photometric != PHOTOMETRIC_RGB;
    const bool invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    const int positions = map.transposed ? map.outH : map.outW;
    // Codecs cannot skip rows inside a strip: those rows are decoded into the
    // line buffer and dropped. Uncompressed strips seek.
    quint16 compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    quint32 rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<quint32>(rowsPerStrip, 1, l.height);
    qint64 next = -1;  // the row the decoder reaches next without seeking
    for (const auto& [row, lines] : rowsToRead(map)) {
        if (compression != COMPRESSION_NONE) {
            const qint64 stripStart = qint64(quint32(row) / rowsPerStrip) * rowsPerStrip;
            for (qint64 k = (next >= stripStart && next <= row) ? next : stripStart; k < row; ++k)
                if (TIFFReadScanline(tif, line.data(), quint32(k), 0) < 0) fail(m, "Could not read this TIFF");
        }
        if (TIFFReadScanline(tif, line.data(), quint32(row), 0) < 0) fail(m, "Could not read this TIFF");
        next = qint64(row) + 1;
        for (int p = 0; p < positions; ++p) {
            const qsizetype first = qsizetype(map.posCol[std::size_t(p)]) * l.spp;
            const auto sample = [&](int i) -> int {
                if (l.bps == 8) return line[std::size_t(first + i)];
                quint16 v;
                std::memcpy(&v, line.data() + (first + i) * 2, 2);  // libtiff gives native byte order
                return to8(v);
            };
            int r, g, b;
            if (gray) {
                r = g = b = invert ? 255 - sample(0) : sample(0);
            } else {
                r = sample(0);
                g = sample(1);
                b = sample(2);
            }
            const int a = l.alphaIndex >= 0 ? sample(l.alphaIndex) : 255;
            for (int lineIdx : lines) putPixel(out + map.outIndex(lineIdx, p) * 4, r, g, b, a, l.premultiplied);
        }
    }
}

// libtiff's RGBA reader in bands of rows, for every other layout (palettes,
// YCbCr and JPEG, CMYK, tiles, separate planes, 1-bit, ...). Its ABGR words
// carry associated (premultiplied) alpha whatever the file stored.
void readRgbaBands(TIFF* tif, const Layout& l, const SampleMap& map, uchar* out, Messages& m) {
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why)) {
        if (m.lastError.isEmpty()) m.lastError = QString::fromUtf8(why);
        fail(m, "Could not read this TIFF");
    }
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 0, why)) {
        if (m.lastError.isEmpty()) m.lastError = QString::fromUtf8(why);
        fail(m, "Could not read this TIFF");
    }
    struct End {
        TIFFRGBAImage* img;
        ~End() { TIFFRGBAImageEnd(img); }
    } end{&img};
    // Rows as stored: the orientation is baked in by the sample map.
    img.req_orientation = img.orientation;

    quint32 unit = 0;
    if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<quint32>(unit, 1, l.height);
    const qint64 cap = qint64(64) << 20;
    quint32 band = unit;
    if (qint64(band) * l.width * 4 > cap) band = std::max<quint32>(16, quint32(cap / (qint64(l.width) * 4)) / 16 * 16);
    band = std::min(band, l.height);
    std::vector<quint32> raster(std::size_t(band) * l.width);

    const auto rows = rowsToRead(map);
    const int positions = map.transposed ? map.outH : map.outW;
    std::size_t next = 0;
    while (next < rows.size()) {
        const quint32 top = quint32(rows[next].first) / band * band;
        const quint32 count = std::min(band, l.height - top);
        img.row_offset = int(top);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), l.width, count)) fail(m, "Could not read this TIFF");
        for (; next < rows.size() && quint32(rows[next].first) < top + count; ++next) {
            const quint32* src = raster.data() + std::size_t(quint32(rows[next].first) - top) * l.width;
            for (int p = 0; p < positions; ++p) {
                const quint32 px = src[map.posCol[std::size_t(p)]];
                for (int lineIdx : rows[next].second)
                    putPixel(out + map.outIndex(lineIdx, p) * 4, int(TIFFGetR(px)), int(TIFFGetG(px)),
                             int(TIFFGetB(px)), int(TIFFGetA(px)), true);
            }
        }
    }
}

std::optional<QByteArray> decode(TIFF* tif, Messages& m, int maxDim) {
    const Layout l = readLayout(tif);
    if (l.width == 0 || l.height == 0) return std::nullopt;
    if (qint64(l.width) * l.height > kTiffMaxPixels)
        throw DecodeError(DecodeError::Kind::format,
                          QStringLiteral("Image too large: %1 x %2 pixels").arg(l.width).arg(l.height));
    // Compressed picture data expands a thousandfold at most in practice (a
    // blank fax page a few thousandfold): a file far too small for the
    // picture it claims is damaged, and decoding its claimed strips from
    // next to nothing takes seconds and hundreds of megabytes.
    // libtiff's RGBA reader makes four bytes of every pixel whatever the
    // file stores, so a 1-bit fax claiming 180 megapixels costs as much as
    // 720 MB of stored samples.
    const bool scanlines = scanlineLayout(tif, l);
    const qint64 stored = (qint64(l.width) * l.spp * std::max<quint16>(l.bps, 1) + 7) / 8 * l.height;
    const qint64 claimed = scanlines ? stored : std::max(stored, qint64(l.width) * l.height * 4);
    const qint64 fileSize = qint64(TIFFGetSizeProc(tif)(TIFFClientdata(tif)));
    if (claimed > kSmallDecode && claimed / kMaxExpansion > fileSize)
        throw DecodeError(DecodeError::Kind::format, QStringLiteral("Image data too short: %1 x %2 pixels in %3 bytes")
                                                         .arg(l.width)
                                                         .arg(l.height)
                                                         .arg(fileSize));
    const bool transposed = l.orientation >= 5;
    const QSize upright = transposed ? QSize(int(l.height), int(l.width)) : QSize(int(l.width), int(l.height));
    const SampleMap map = makeMap(int(l.width), int(l.height), l.orientation, tiffTargetSize(upright, maxDim));

    HeifPixels px;
    px.width = map.outW;
    px.height = map.outH;
    px.rgba = QByteArray(qsizetype(px.width) * px.height * 4, '\0');
    auto* out = reinterpret_cast<uchar*>(px.rgba.data());
    if (scanlines) readScanlines(tif, l, map, out, m);
    else readRgbaBands(tif, l, map, out, m);
    return rgbaToBmp(px);
}

}  // namespace

QSize tiffTargetSize(QSize upright, int maxDim) {
    const int w = upright.width(), h = upright.height();
    if (w <= maxDim && h <= maxDim) return upright;
    maxDim = std::max(maxDim, 1);
    const auto other = [maxDim](int side, int longer) {
        return std::max(1, int(std::lround(double(side) * maxDim / double(longer))));
    };
    if (w < h) return {other(w, h), maxDim};
    return {maxDim, other(h, w)};
}

std::optional<QByteArray> tiffToBmp(const QByteArray& bytes, int maxDim) {
    Messages m;
    const auto options = makeOptions(m);
    MemorySource src{bytes};
    TiffPtr tif(TIFFClientOpenExt("memory", "r", &src, memRead, memWrite, memSeek, memClose, memSize, memMap,
                                  memUnmap, options.get()));
    if (!tif) return std::nullopt;
    return decode(tif.get(), m, maxDim);
}

std::optional<QByteArray> tiffFileToBmp(const QString& path, int maxDim) {
    Messages m;
    const auto options = makeOptions(m);
    // Read, not mapped: a file cut short while it is read must give an error,
    // not a bus error.
#ifdef _WIN32
    // The ANSI code page cannot name every file.
    TiffPtr tif(TIFFOpenWExt(reinterpret_cast<const wchar_t*>(path.utf16()), "rm", options.get()));
#else
    TiffPtr tif(TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options.get()));
#endif
    if (!tif) {
        if (!QFile::exists(path))
            throw DecodeError(DecodeError::Kind::fileSystem, QStringLiteral("Cannot open file"), path);
        return std::nullopt;
    }
    if (TIFFIsTiled(tif.get())) {
        // libtiff reads tiles reliably only from mapped input: go through
        // memory instead of mapping a file that may change under us.
        tif.reset();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw DecodeError(DecodeError::Kind::fileSystem, f.errorString(), path);
        return tiffToBmp(f.readAll(), maxDim);
    }
    return decode(tif.get(), m, maxDim);
}

}  // namespace tovalin
