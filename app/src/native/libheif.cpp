/*
 * Loads libheif at run time into a table of function pointers and decodes HEIF pictures through
 * it. A decode first measures the declared canvases, then opens a context, takes the primary
 * image's handle and has libheif decode it. The pixels leave either as RGBA rows copied out by
 * _decode or, for decodeImage, as the decoder's planes turned into a QImage by ycbcrToImage.
 * _decodePlanar answers nullopt for a picture it does not take, and decodeImage then starts afresh
 * with _decode. check turns libheif's error records into HeifException, and DecodeSlots releases
 * whatever was acquired by then.
 */
#include "src/native/libheif.h"

#include "src/meta/heif_items.h"
#include "src/meta/memory_read.h"
#include "src/meta/random_read.h"
#include "src/native/dynamic_library.h"
#include "src/native/heif_exception.h"
#include "src/native/ycbcr_to_rgb.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovalin {

namespace {

// With label "read", code 2, subcode 0 and message "bad", the text is "read: bad (2/0)"; a null
// message leaves that part empty. The message is copied into the exception, which therefore does
// not depend on libheif's memory.
void check(const HeifError& error, const char* label) {
    if (error.code == 0) return;
    // Concatenated rather than arg()-formatted: libheif's text may hold '%'.
    throw HeifException(QLatin1String(label) + QLatin1String(": ") +
                        (error.message ? QString::fromUtf8(error.message) : QString()) + QLatin1String(" (") +
                        QString::number(error.code) + QLatin1Char('/') + QString::number(error.subcode) +
                        QLatin1Char(')'));
}

// A grid or an overlay declares its canvas apart from its "ispe", and libheif
// allocates that canvas whole: a file of a few hundred bytes may ask for
// gigabytes while its handle claims a few pixels. Unreadable files are left
// to libheif's own message.
void refuseHugeCanvas(const QString* path, const QByteArray* bytes) {
    std::unique_ptr<RandomRead> reader;
    // One of the two pointers must be set: bytes wins when present, otherwise path is
    // dereferenced.
    if (bytes) {
        reader = std::make_unique<MemoryRead>(*bytes);
    } else {
        reader = RandomRead::open(*path);
        if (!reader) return;
    }
    const std::optional<HeifCanvas> canvas = heifLargestDerivedCanvas(*reader);
    // No value here means the metadata was too big to examine, which is refused like a huge
    // picture instead of being passed on to libheif.
    if (!canvas) throw HeifException(QStringLiteral("decode: image too large (metadata over 16 MiB)"));
    // The limit itself is allowed: 16384 x 16384 is exactly kMaxPixels and passes, one more column
    // does not.
    if (canvas->pixels() > std::uint64_t(LibHeif::kMaxPixels))
        throw HeifException(QStringLiteral("decode: image too large (%1x%2)").arg(canvas->width).arg(canvas->height));
}

// Everything one decode holds. Released in reverse order of acquisition on
// every path; the input bytes and the path text go only after the context,
// which may still point into them.
struct DecodeSlots {
    explicit DecodeSlots(const HeifApi& api) : api(api) {}
    ~DecodeSlots() {
        // Slots start as null and are filled one by one, so an exception halfway through a decode
        // releases just what exists by then.
        if (scaled) api.imageRelease(scaled);
        if (image) api.imageRelease(image);
        if (thumbnail) api.imageHandleRelease(thumbnail);
        if (handle) api.imageHandleRelease(handle);
        if (context) api.contextFree(context);
    }
    // A copy would release the same libheif objects a second time.
    DecodeSlots(const DecodeSlots&) = delete;
    DecodeSlots& operator=(const DecodeSlots&) = delete;

    // Members are destroyed after the destructor's body has run, so these two buffers are still
    // there when contextFree is called.
    QByteArray input;
    QByteArray path;
    const HeifApi& api;
    void* context = nullptr;
    void* handle = nullptr;
    void* thumbnail = nullptr;
    void* image = nullptr;
    void* scaled = nullptr;
};

// Looks up one function and leaves its slot null when it is absent. Only the first missing name is
// kept in error: if heif_init and heif_load_plugin are both absent and bound in that order, the
// text names heif_init.
template <typename Fn>
bool bind(const DynamicLibrary& lib, const char* name, Fn& slot, QString& error) {
    slot = reinterpret_cast<Fn>(lib.symbol(name));
    if (!slot && error.isEmpty()) error = QStringLiteral("%1 is missing from libheif").arg(QLatin1String(name));
    return slot != nullptr;
}

// Each step that fails gives nullopt, so the caller can try another file. The text is copied into
// a QString before lib goes out of scope.
std::optional<QString> versionFrom(const QString& file, const char* function) {
    const std::optional<DynamicLibrary> lib = DynamicLibrary::open(file);
    if (!lib) return std::nullopt;
    auto fn = reinterpret_cast<const char* (*)()>(lib->symbol(function));
    if (!fn) return std::nullopt;
    const char* text = fn();
    if (!text) return std::nullopt;
    return QString::fromUtf8(text);
}

// Registers the plug-in only if its file exists and dav1d opens, first from libDir, then by
// library search where a fallback name is set. Any gap returns quietly, since the binding also
// works without the plug-in.
void registerAv1Plugin(const HeifApi& api, const HeifLibraryFiles& files) {
    if (!QFileInfo::exists(files.plugin)) return;
    // The plug-in needs dav1d; without it registering would only fail later.
    if (!DynamicLibrary::open(files.dav1d) && (files.dav1dFallback.isEmpty() || !DynamicLibrary::open(files.dav1dFallback)))
        return;
    const QByteArray path = QFile::encodeName(files.plugin);
    const void* info = nullptr;
    // A refused plug-in leaves AV1 to libheif's own decoders; never unloaded.
    (void)api.loadPlugin(path.constData(), &info);
}

// The static is initialised once, with concurrent first callers waiting for it. A failure is
// therefore logged once, and a later change of the environment variable does not alter the
// binding, though libDir and the version queries read the variable again.
const LibHeif::Loaded& shared() {
    static const LibHeif::Loaded loaded = [] {
        LibHeif::Loaded l = LibHeif::load(HeifLibraryFiles::fromEnvironment());
        if (!l.binding) qDebug().noquote() << "TVLN libheif not available:" << l.error;
        return l;
    }();
    return loaded;
}

}  // namespace

LibHeif::Loaded LibHeif::load(const HeifLibraryFiles& files) {
    Loaded result;
    (void)DynamicLibrary::open(files.de265);
    QString error;
    const std::optional<DynamicLibrary> lib = DynamicLibrary::open(files.libheif, &error);
    if (!lib) {
        result.error = error;
        return result;
    }
    HeifApi api;
    // The results of these calls are ignored on purpose: error collects the first missing name and
    // is tested once after the last. A binding built here thus has all of these slots filled,
    // which is why the decoding code calls them without a null test.
    bind(*lib, "heif_context_alloc", api.contextAlloc, error);
    bind(*lib, "heif_context_free", api.contextFree, error);
    bind(*lib, "heif_context_read_from_file", api.contextReadFromFile, error);
    bind(*lib, "heif_context_read_from_memory_without_copy", api.contextReadFromMemoryWithoutCopy, error);
    bind(*lib, "heif_context_get_primary_image_handle", api.contextGetPrimaryImageHandle, error);
    bind(*lib, "heif_decode_image", api.decodeImage, error);
    bind(*lib, "heif_image_scale_image", api.imageScaleImage, error);
    bind(*lib, "heif_image_get_plane_readonly", api.imageGetPlaneReadonly, error);
    bind(*lib, "heif_image_get_width", api.imageGetWidth, error);
    bind(*lib, "heif_image_get_height", api.imageGetHeight, error);
    bind(*lib, "heif_image_release", api.imageRelease, error);
    bind(*lib, "heif_image_handle_release", api.imageHandleRelease, error);
    bind(*lib, "heif_get_version", api.getVersion, error);
    bind(*lib, "heif_init", api.init, error);
    bind(*lib, "heif_have_decoder_for_format", api.haveDecoderForFormat, error);
    bind(*lib, "heif_load_plugin", api.loadPlugin, error);
    if (!error.isEmpty()) {
        result.error = files.libheif + QLatin1String(": ") + error;
        return result;
    }
    // A separate string keeps a missing optional function from failing the load. Its slot stays
    // null, so code that uses one of these must test it first, as hasPlanes and _decode do.
    QString optionalMissing;
    bind(*lib, "heif_image_handle_get_width", api.imageHandleGetWidth, optionalMissing);
    bind(*lib, "heif_image_handle_get_height", api.imageHandleGetHeight, optionalMissing);
    bind(*lib, "heif_image_handle_has_alpha_channel", api.imageHandleHasAlphaChannel, optionalMissing);
    bind(*lib, "heif_image_handle_get_number_of_thumbnails", api.imageHandleGetNumberOfThumbnails, optionalMissing);
    bind(*lib, "heif_image_handle_get_list_of_thumbnail_IDs", api.imageHandleGetListOfThumbnailIds, optionalMissing);
    bind(*lib, "heif_image_handle_get_thumbnail", api.imageHandleGetThumbnail, optionalMissing);
    bind(*lib, "heif_context_set_max_decoding_threads", api.contextSetMaxDecodingThreads, optionalMissing);
    bind(*lib, "heif_image_handle_get_luma_bits_per_pixel", api.imageHandleGetLumaBitsPerPixel, optionalMissing);
    bind(*lib, "heif_image_get_colorspace", api.imageGetColorspace, optionalMissing);
    bind(*lib, "heif_image_get_chroma_format", api.imageGetChromaFormat, optionalMissing);
    bind(*lib, "heif_image_get_bits_per_pixel_range", api.imageGetBitsPerPixelRange, optionalMissing);
    bind(*lib, "heif_image_get_nclx_color_profile", api.imageGetNclxColorProfile, optionalMissing);
    bind(*lib, "heif_nclx_color_profile_free", api.nclxColorProfileFree, optionalMissing);

    (void)api.init(nullptr);
    // Comes after heif_init and before the binding is handed out; libheif keeps its plug-ins for
    // the whole process, not per context, so one registration serves later decodes.
    registerAv1Plugin(api, files);
    result.binding = std::make_unique<LibHeif>(api);
    return result;
}

// The pointer belongs to the static in shared(), so callers must not delete it.
const LibHeif* LibHeif::instance() { return shared().binding.get(); }

QString LibHeif::loadError() { return shared().error; }

QSize LibHeif::scaledSize(int width, int height, int maxDim) {
    // Never enlarges. With maxDim 1000, 800 x 600 stays as it is, while 4000 x 3000 has scale 0.25
    // and becomes 1000 x 750.
    if (width <= maxDim && height <= maxDim) return {width, height};
    const double scale = double(maxDim) / double(std::max(width, height));
    const auto side = [&](int v) {
        // The lower bound keeps thin pictures visible: 4000 x 10 with maxDim 100 has scale 0.025,
        // and the short side 0.25 would round to 0. The upper bound is at least 1 because
        // std::clamp needs its bounds in order even when maxDim is 0.
        return int(std::clamp<long>(std::lround(double(v) * scale), 1L, long(std::max(maxDim, 1))));
    };
    return {side(width), side(height)};
}

// Dereferencing needs no test, because _decode returns nullopt only when a thumbnail is asked for.
HeifPixels LibHeif::decode(const QString& path, int maxDim) const { return *_decode(&path, nullptr, maxDim, false); }

HeifPixels LibHeif::decode(const QByteArray& bytes, int maxDim) const { return *_decode(nullptr, &bytes, maxDim, false); }

std::optional<HeifPixels> LibHeif::decodeThumbnail(const QString& path, int maxDim, QSize* primary) const {
    return _decode(&path, nullptr, maxDim, true, primary);
}

QImage LibHeif::decodeImage(const QString& path, int maxDim) const {
    refuseHugeCanvas(&path, nullptr);  // once for both routes
    // Only nullopt leads on to the RGBA route; an exception thrown here, such as for an unreadable
    // file, goes straight to the caller.
    if (std::optional<QImage> planar = _decodePlanar(path, maxDim)) return *planar;
    return toImage(*_decode(&path, nullptr, maxDim, false, nullptr, true));
}

std::optional<QImage> LibHeif::_decodePlanar(const QString& path, int maxDim) const {
    // The size functions are tested apart since hasPlanes does not cover them, and this route
    // needs them to check the pixel limit before decoding.
    if (!_api.hasPlanes() || !_api.imageHandleGetWidth || !_api.imageHandleGetHeight) return std::nullopt;
    DecodeSlots s(_api);
    s.context = _api.contextAlloc();
    if (!s.context) throw HeifException(QStringLiteral("read: no memory for a libheif context"));
    s.path = path.toUtf8();
    check(_api.contextReadFromFile(s.context, s.path.constData(), nullptr), "read");
    check(_api.contextGetPrimaryImageHandle(s.context, &s.handle), "primary image");
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and slip under the
    // limit.
    const qint64 hw = _api.imageHandleGetWidth(s.handle), hh = _api.imageHandleGetHeight(s.handle);
    if (hw * hh > kMaxPixels) throw HeifException(QStringLiteral("decode: image too large (%1x%2)").arg(hw).arg(hh));
    // Transparency and deeper samples are libheif's to convert.
    if (_api.imageHandleHasAlphaChannel(s.handle) != 0 || _api.imageHandleGetLumaBitsPerPixel(s.handle) != 8)
        return std::nullopt;

    // 4:2:0 is how nearly every HEIC is coded, and then libheif hands over
    // the decoder's planes as they are. (Asked for no particular layout,
    // libheif converts to planar RGB; it cannot say the coded layout before
    // decoding.) Another layout is converted to 4:2:0 by libheif.
    check(_api.decodeImage(s.handle, &s.image, heif_const::colorspaceYCbCr, heif_const::chroma420, nullptr),
          "decode");
    // What libheif actually delivered decides from here on, not what was asked for. A grey picture
    // has no chroma planes, so the chroma checks below are skipped for it.
    const std::int32_t space = _api.imageGetColorspace(s.image), chroma = _api.imageGetChromaFormat(s.image);
    const bool grey = space == heif_const::colorspaceMonochrome || chroma == heif_const::chromaMonochrome;
    if (space != heif_const::colorspaceYCbCr && !grey) return std::nullopt;
    if (!grey && chroma != heif_const::chroma420 && chroma != heif_const::chroma422 && chroma != heif_const::chroma444)
        return std::nullopt;
    if (_api.imageGetBitsPerPixelRange(s.image, heif_const::channelY) != 8) return std::nullopt;

    YCbCrMatrix matrix;  // BT.601, full range: what libheif assumes without a description
    HeifNclx* nclx = nullptr;
    if (_api.imageGetNclxColorProfile(s.image, &nclx).code == 0 && nclx) {
        const std::optional<YCbCrMatrix> m = YCbCrMatrix::forNclx(nclx->matrixCoefficients, nclx->fullRangeFlag != 0);
        // Freed before the early return below, because DecodeSlots does not hold the colour
        // description; m is already computed and no longer needs it.
        _api.nclxColorProfileFree(nclx);
        if (!m) return std::nullopt;
        matrix = *m;
    }

    // These pointers borrow the memory of s.image and hold only until the slots are released on
    // return.
    YCbCrPlanes planes;
    planes.width = _api.imageGetWidth(s.image, heif_const::channelY);
    planes.height = _api.imageGetHeight(s.image, heif_const::channelY);
    std::int32_t stride = 0;
    planes.y = _api.imageGetPlaneReadonly(s.image, heif_const::channelY, &stride);
    planes.yStride = stride;
    if (!grey) {
        if (_api.imageGetBitsPerPixelRange(s.image, heif_const::channelCb) != 8 ||
            _api.imageGetBitsPerPixelRange(s.image, heif_const::channelCr) != 8)
            return std::nullopt;
        std::int32_t cbStride = 0, crStride = 0;
        planes.cb = _api.imageGetPlaneReadonly(s.image, heif_const::channelCb, &cbStride);
        planes.cr = _api.imageGetPlaneReadonly(s.image, heif_const::channelCr, &crStride);
        // YCbCrPlanes has a single stride for both chroma planes, so planes with different strides
        // cannot be described and go the RGBA way.
        if (cbStride != crStride) return std::nullopt;
        planes.cStride = cbStride;
        // The shifts halve the chroma size per axis: 4:2:0 gives 1 and 1, 4:2:2 gives 1 and 0,
        // 4:4:4 gives 0 and 0.
        planes.shiftX = chroma == heif_const::chroma444 ? 0 : 1;
        planes.shiftY = chroma == heif_const::chroma420 ? 1 : 0;
    }
    if (!planes.y || (!grey && (!planes.cb || !planes.cr))) throw HeifException(QStringLiteral("no RGBA plane"));
    const QSize out = scaledSize(planes.width, planes.height, maxDim);
    QImage image = ycbcrToImage(planes, matrix, out, 2);
    if (image.isNull()) throw HeifException(QStringLiteral("no RGBA plane"));
    return image;
}

QImage LibHeif::toImage(HeifPixels pixels) {
    // Rows are expected without padding: a 3 x 2 picture has 12 bytes per row and must hold
    // exactly 24.
    const qsizetype rowBytes = qsizetype(pixels.width) * 4;
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.rgba.size() != rowBytes * pixels.height) return QImage();
    // The image borrows the bytes; the conversion below makes the copy it
    // keeps, so the borrowed buffer is gone with this function.
    const QImage view(reinterpret_cast<const uchar*>(pixels.rgba.constData()), pixels.width, pixels.height, rowBytes,
                      pixels.opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    // Premultiplying scales colour by alpha, so red 200 at alpha 128 is stored as about 100. An
    // opaque picture skips that work.
    return view.convertToFormat(pixels.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
}

// Shared by both decode overloads, decodeThumbnail and decodeImage's second route. Exactly one of
// path and bytes is set; canvasChecked says the caller has already run refuseHugeCanvas.
std::optional<HeifPixels> LibHeif::_decode(const QString* path, const QByteArray* bytes, int maxDim, bool thumbnail,
                                           QSize* primary, bool canvasChecked) const {
    if (!canvasChecked) refuseHugeCanvas(path, bytes);
    DecodeSlots s(_api);
    s.context = _api.contextAlloc();
    if (!s.context) throw HeifException(QStringLiteral("read: no memory for a libheif context"));

    if (bytes) {
        s.input = *bytes;  // shares the caller's buffer; kept until the context is gone
        check(_api.contextReadFromMemoryWithoutCopy(s.context, s.input.constData(), std::size_t(s.input.size()),
                                                    nullptr),
              "read");
    } else {
        s.path = path->toUtf8();
        check(_api.contextReadFromFile(s.context, s.path.constData(), nullptr), "read");
    }
    check(_api.contextGetPrimaryImageHandle(s.context, &s.handle), "primary image");

    const void* chosenHandle = s.handle;
    // Filled before the thumbnail is looked up, so the caller learns the primary image's size even
    // when the answer is nullopt.
    if (primary) {
        *primary = QSize();
        if (_api.imageHandleGetWidth && _api.imageHandleGetHeight)
            *primary = scaledSize(_api.imageHandleGetWidth(s.handle), _api.imageHandleGetHeight(s.handle), maxDim);
    }
    if (thumbnail) {
        if (!_api.imageHandleGetNumberOfThumbnails || !_api.imageHandleGetListOfThumbnailIds ||
            !_api.imageHandleGetThumbnail || _api.imageHandleGetNumberOfThumbnails(s.handle) <= 0)
            return std::nullopt;
        std::uint32_t id = 0;
        // Room for one id is offered, so only the first thumbnail is ever considered.
        if (_api.imageHandleGetListOfThumbnailIds(s.handle, &id, 1) < 1) return std::nullopt;
        check(_api.imageHandleGetThumbnail(s.handle, id, &s.thumbnail), "thumbnail");
        chosenHandle = s.thumbnail;
    }

    if (_api.imageHandleGetWidth && _api.imageHandleGetHeight) {
        const qint64 w = _api.imageHandleGetWidth(chosenHandle);
        const qint64 h = _api.imageHandleGetHeight(chosenHandle);
        // A small file may declare a huge picture; refuse before allocating it.
        if (w * h > kMaxPixels)
            throw HeifException(QStringLiteral("decode: image too large (%1x%2)").arg(w).arg(h));
    }

    // Interleaved RGBA arrives as a single plane with four bytes per pixel, which the row copy
    // below relies on.
    check(_api.decodeImage(chosenHandle, &s.image, heif_const::colorspaceRgb, heif_const::chromaInterleavedRgba,
                           nullptr),
          "decode");
    int w = _api.imageGetWidth(s.image, heif_const::channelInterleaved);
    int h = _api.imageGetHeight(s.image, heif_const::channelInterleaved);
    const void* chosen = s.image;
    if (w > maxDim || h > maxDim) {
        const QSize size = scaledSize(w, h, maxDim);
        check(_api.imageScaleImage(s.image, &s.scaled, size.width(), size.height(), nullptr), "scale");
        // s.image stays in its slot and is released along with the scaled copy.
        chosen = s.scaled;
        w = size.width();
        h = size.height();
    }

    std::int32_t stride = 0;
    const std::uint8_t* plane = _api.imageGetPlaneReadonly(chosen, heif_const::channelInterleaved, &stride);
    // libheif may pad rows, so a larger stride is fine; a smaller one would make the copy below
    // read beyond a row.
    if (!plane || w <= 0 || h <= 0 || qint64(stride) < qint64(w) * 4) throw HeifException(QStringLiteral("no RGBA plane"));

    HeifPixels out;
    out.width = w;
    out.height = h;
    // libheif fills the alpha of a picture without transparency with 255.
    out.opaque = _api.imageHandleHasAlphaChannel && _api.imageHandleHasAlphaChannel(chosenHandle) == 0;
    const qsizetype rowBytes = qsizetype(w) * 4;
    out.rgba = QByteArray(rowBytes * h, Qt::Uninitialized);
    char* dst = out.rgba.data();
    // Drops the padding row by row: at width 100 and stride 448, row 2 is read at offset 896 and
    // written at 800, 400 bytes long.
    for (int y = 0; y < h; ++y) std::memcpy(dst + y * rowBytes, plane + qsizetype(y) * stride, std::size_t(rowBytes));
    return out;
}

// Asks about the decoders registered by now, so a plug-in accepted during load counts.
bool LibHeif::hasAv1() const { return _api.haveDecoderForFormat(heif_const::compressionAv1) != 0; }

QString LibHeif::version() const {
    const char* text = _api.getVersion();
    return text ? QString::fromUtf8(text) : QString();
}

std::optional<QString> LibHeif::de265Version() {
    if (!instance()) return std::nullopt;
    const HeifLibraryFiles files = HeifLibraryFiles::fromEnvironment();
    // Tries the copy belonging to the configured libheif first, then the bare name through the
    // library search.
    if (auto v = versionFrom(files.de265, "de265_get_version")) return v;
    return versionFrom(QString::fromLatin1(kDe265File), "de265_get_version");
}

std::optional<QString> LibHeif::dav1dVersion() {
    const HeifLibraryFiles files = HeifLibraryFiles::fromEnvironment();
    if (auto v = versionFrom(files.dav1d, "dav1d_version")) return v;
    // The fallback name is set only without an override, so with one a dav1d missing from that
    // folder gives no version rather than that of another copy.
    if (files.dav1dFallback.isEmpty()) return std::nullopt;
    return versionFrom(files.dav1dFallback, "dav1d_version");
}

QString LibHeif::libDir() { return HeifLibraryFiles::fromEnvironment().libDir; }

}  // namespace tovalin
