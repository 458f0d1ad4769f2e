#pragma once

#include <QByteArray>

namespace tovalin {

struct HeifPixels {
    int width = 0;
    int height = 0;
    QByteArray rgba;  // width * height * 4 bytes, R G B A, rows top to bottom, no padding
    bool opaque = false;  // every alpha byte is 255 (the image has no alpha channel)
};

// A BMP file (14-byte file header, 108-byte version-4 information header,
// 32 bits per pixel with bit-field masks, rows top to bottom) holding the
// pixels, for the toolkit's image decoder. Alpha is carried over unchanged.
// Values and pure functions: any thread.
QByteArray rgbaToBmp(const HeifPixels& pixels);

}  // namespace tovalin
