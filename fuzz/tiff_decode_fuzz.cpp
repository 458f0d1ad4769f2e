// The viewer's TIFF decode (libtiff) at a small size, so that pixel bombs
// and odd layouts are explored without big allocations.
#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_tiff.h"

#include "fuzz_check.h"

#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kMaxDim = 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto bmp = tovalin::tiffToBmp(bytes, kMaxDim);
        if (!bmp) return 0;
        // A whole top-down 32-bit BMP within the size asked for.
        TVL_FUZZ_CHECK(bmp->size() >= 122 && bmp->startsWith("BM"));
        const qint32 width = qFromLittleEndian<qint32>(bmp->constData() + 18);
        const qint32 height = qFromLittleEndian<qint32>(bmp->constData() + 22);
        TVL_FUZZ_CHECK(width >= 1 && width <= kMaxDim && std::abs(height) >= 1 && std::abs(height) <= kMaxDim);
        TVL_FUZZ_CHECK(bmp->size() >= 122 + qsizetype(width) * std::abs(height) * 4);
    } catch (const tovalin::DecodeError&) {
        // A damaged or oversized picture: the page shows its error card.
    }
    return 0;
}
