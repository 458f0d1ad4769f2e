// The viewer's HEIF decode (libheif, loaded at run time) from bytes in
// memory at a small size, so that pixel bombs and odd layouts are explored
// without big allocations. Does nothing where libheif is missing.
#include "src/native/heif_exception.h"
#include "src/native/libheif.h"

#include "fuzz_check.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kMaxDim = 64;
    // libheif's plug-in folder is looked up beside the program as well.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "heif_decode_fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    const tovalin::LibHeif* heif = tovalin::LibHeif::instance();
    if (!heif) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const tovalin::HeifPixels pixels = heif->decode(bytes, kMaxDim);
        TVL_FUZZ_CHECK(pixels.width >= 1 && pixels.width <= kMaxDim && pixels.height >= 1 &&
                       pixels.height <= kMaxDim);
        TVL_FUZZ_CHECK(pixels.rgba.size() == qsizetype(pixels.width) * pixels.height * 4);
        TVL_FUZZ_CHECK(!tovalin::LibHeif::toImage(pixels).isNull());
    } catch (const tovalin::HeifException&) {
        // Not a HEIF picture libheif can decode: the page shows its error card.
    }
    return 0;
}
