#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>

namespace tovalin {

// An 8-bit picture as a decoder leaves it: a luma plane of width x height
// and two chroma planes subsampled by 2^shift in each direction (4:2:0 has
// both shifts 1, 4:2:2 only the horizontal one, 4:4:4 none), sizes rounded
// up; no chroma planes for a grey picture.
struct YCbCrPlanes {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* cb = nullptr;  // null with cr for a grey picture
    const std::uint8_t* cr = nullptr;
    int yStride = 0;
    int cStride = 0;  // of both chroma planes
    int width = 0;
    int height = 0;
    int shiftX = 1;
    int shiftY = 1;
};

// How luma and chroma make red, green and blue: the matrix's red and blue
// weights, and whether the values use the full 0..255 range (else the
// 16..235 and 16..240 studio range).
struct YCbCrMatrix {
    double kr = 0.299;
    double kb = 0.114;
    bool fullRange = true;

    // The matrix for an nclx colour description (ITU-T H.273 matrix
    // coefficients): BT.709 (1), BT.601 (5, 6) and unspecified (2, taken as
    // BT.601); none for the others.
    static std::optional<YCbCrMatrix> forNclx(int matrixCoefficients, bool fullRange);
};

// Converts to an opaque RGB32 picture of `out` pixels (at most the
// picture's own size), averaging the source pixels each output pixel covers,
// so that a large picture is scaled down and converted in one pass over the
// small result rather than converted whole first. The rows are shared out
// among `threads` threads (the calling one included). Null when the sizes
// do not fit. Values and pure functions: any thread.
QImage ycbcrToImage(const YCbCrPlanes& in, const YCbCrMatrix& matrix, QSize out, int threads = 2);

}  // namespace tovalin
