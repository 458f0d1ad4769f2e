#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace tovalin {

// The PNG files of the thumbnail cache, read and written without the
// toolkit's image reader and writer.
//
// Reading cached thumbnails is the whole cost of a grid opened again. The
// toolkit's reader goes through libpng and zlib, about 0.65 ms for a 256-px
// thumbnail, most of it zlib's inflate and the Paeth filter the toolkit's
// writer picks for most rows of a photo; libdeflate inflates the same data
// about five times faster. What we write uses only the filters that undo in
// one pass over a row (none, sub, up), chosen row by row, at a size close to
// the toolkit's.
//
// The reader takes the layouts thumbnailers write: 8-bit RGB or RGBA, not
// interlaced, any filter. Other PNGs (palettes, grey, 16 bits, interlaced)
// are left to the toolkit's reader: simple() says which.
//
// Values and pure functions: any thread.
class ThumbPng {
public:
    // The chunks of `bytes`, when they are a PNG whose header and pixel
    // chunks are whole (lengths within the file, checksums right); a text
    // chunk with a wrong checksum is skipped, as libpng skips it. None for
    // anything else. `bytes` must outlive the value.
    static std::optional<ThumbPng> parse(QByteArrayView bytes);

    int width() const { return _width; }
    int height() const { return _height; }
    // 8-bit RGB or RGBA, not interlaced: decode() reads it.
    bool simple() const;
    // The value of text chunk `key` (tEXt, zTXt or iTXt), or empty.
    QString text(QByteArrayView key) const;
    // The pixels as Format_RGB32 (RGB) or Format_ARGB32 (RGBA); null when
    // not simple() or when the pixel data is damaged.
    QImage decode() const;

private:
    struct Text {
        QByteArrayView key;
        char kind = 't';  // 't' tEXt, 'z' zTXt, 'i' iTXt
        QByteArrayView rest;  // after the key's NUL
    };
    int _width = 0, _height = 0;
    int _depth = 0, _colorType = 0, _interlace = 0;
    std::vector<QByteArrayView> _data;  // the IDAT chunks' data, in order
    std::vector<Text> _texts;
};

// A PNG of `image` (alpha kept when it has any) carrying `texts` (key and
// value; the value is Latin-1 in a tEXt chunk, or UTF-8 in an iTXt chunk
// when it holds other characters), before the pixels. Empty when the image
// is null.
QByteArray writeThumbPng(const QImage& image, const std::vector<std::pair<QByteArray, QString>>& texts);

}  // namespace tovalin
