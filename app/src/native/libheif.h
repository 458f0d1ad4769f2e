#pragma once

#include "src/native/heif_api.h"
#include "src/native/heif_library_files.h"
#include "src/native/rgba_to_bmp.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

namespace tovalin {

// The libheif binding: libheif (with libde265, dav1d and libheif's AV1
// plug-in) loaded at run time, its function table, decoding to RGBA pixels
// and the version queries.
//
// One binding serves the whole process: `instance()` creates it on first use
// from any thread (thread-safe), and a failed creation is remembered for the
// rest of the run. The binding holds only function pointers after creation,
// so workers share it; every decode uses its own libheif context, and no
// libheif object outlives one `decode` call.
class LibHeif {
public:
    struct Loaded {
        std::unique_ptr<LibHeif> binding;  // null on failure
        QString error;                     // why, when it failed
    };

    // The shared binding, or null when libheif cannot be loaded.
    static const LibHeif* instance();
    // The remembered reason `instance()` is null ("" while it is not).
    static QString loadError();

    // Loads a binding from the given files: libde265 first (failure
    // ignored), libheif and its functions, heif_init, then the AV1 plug-in
    // when its file exists. Each call builds a new binding.
    static Loaded load(const HeifLibraryFiles& files);

    // A binding over a given table; `load` fills one from the library.
    explicit LibHeif(const HeifApi& api) : _api(api) {}

    // Decodes the primary image, scaled by libheif so that neither side
    // exceeds `maxDim`. Throws HeifException (labels "read", "primary
    // image", "decode", "scale", or "no RGBA plane").
    HeifPixels decode(const QString& path, int maxDim) const;
    // The same from bytes in memory, handed to libheif without a copy.
    HeifPixels decode(const QByteArray& bytes, int maxDim) const;

    // Decodes the primary image's first thumbnail item the same way, for a
    // quick look while the primary image decodes. None when the file
    // carries no thumbnail (or this libheif cannot list them); throws like
    // `decode` when the file or the thumbnail cannot be read. `primary`,
    // when given, gets the size `decode` would give the primary image
    // (empty when this libheif cannot tell it without decoding).
    std::optional<HeifPixels> decodeThumbnail(const QString& path, int maxDim, QSize* primary = nullptr) const;

    // The primary image for the screen, scaled like `decode`, in a paint
    // format. libheif alone decodes and converts on one core; so an opaque
    // 8-bit picture is taken as the decoder's own planes and converted and
    // scaled by ycbcrToImage on two, over the pixels that show only. Others
    // (transparency, deeper samples, an unknown matrix) go through libheif's
    // RGBA. Throws like `decode`.
    QImage decodeImage(const QString& path, int maxDim) const;

    // The pixels as a picture the screen paints without converting (RGB32
    // when opaque, premultiplied ARGB32 otherwise): the pixels a BMP of them
    // read back by the toolkit gives, without writing and parsing the BMP.
    // A null image when the buffer does not hold width x height pixels.
    static QImage toImage(HeifPixels pixels);

    bool hasAv1() const;
    QString version() const;

    // The version texts of libde265 and dav1d, or none. libde265 is only
    // asked when the libheif binding exists; dav1d is asked on its own.
    static std::optional<QString> de265Version();
    static std::optional<QString> dav1dVersion();
    // Folder of the AV1 plug-in and dav1d.
    static QString libDir();

    // The size libheif is asked to scale to: the longer side becomes
    // `maxDim`, the other keeps the aspect (rounded half away from zero,
    // at least 1). Sizes within `maxDim` stay.
    static QSize scaledSize(int width, int height, int maxDim);

    // Decodes refuse primary images with more pixels than this before
    // anything is allocated.
    static constexpr qint64 kMaxPixels = 268'435'456;

private:
    std::optional<QImage> _decodePlanar(const QString& path, int maxDim) const;
    std::optional<HeifPixels> _decode(const QString* path, const QByteArray* bytes, int maxDim, bool thumbnail,
                                      QSize* primary = nullptr, bool canvasChecked = false) const;

    HeifApi _api;
};

}  // namespace tovalin
