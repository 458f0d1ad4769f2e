/*
 * Maps a media item and its chosen decoder to a cache key and a deferred call into the pipeline,
 * and words the card for a missing libheif decoder. Building a request starts nothing; the decode
 * begins when its start function is called. The key prefixes keep results of different decoders
 * for one path apart.
 */
#include "src/viewer/decode/decode_request.h"

#include "src/native/heif_library_files.h"
#include "src/viewer/decode/decode_pipeline.h"

namespace tovalin {

std::optional<DecodeRequest> decodeRequestFor(const MediaItem& item, Decoder decoder, int maxDim) {
    // The closures capture copies, so a request stays valid after the item is gone.
    const QString path = item.path;
    switch (decoder) {
    case Decoder::libheif:
        return DecodeRequest{QStringLiteral("h:") + path, [path, maxDim] { return decodeHeif(path, maxDim); }};
    case Decoder::rawPreview:
        return DecodeRequest{QStringLiteral("r:") + path, [path, maxDim] { return decodeRawPreview(path, maxDim); }};
    case Decoder::tiff:
        return DecodeRequest{QStringLiteral("t:") + path, [path, maxDim] { return decodeTiff(path, maxDim); }};
    case Decoder::platformImage: {
        const QString ext = item.ext;
        return DecodeRequest{QStringLiteral("p:") + path,
                             [path, maxDim, ext] { return decodePlatform(path, maxDim, ext); }};
    }
    case Decoder::toolkit:
        if (!path.startsWith(QLatin1String("content://"))) return std::nullopt;
        return DecodeRequest{path, [path] { return readForToolkit(path); }};
    case Decoder::mpv:
    case Decoder::none:
        break;
    }
    return std::nullopt;
}

bool heifDecoderMissing(const QString& ext) {
    // The AV1 check applies to "avif" alone: with libheif present but no AV1 decoder, "heic" gives
    // false and "avif" true. The comparison is exact, so the extension must be lower case and
    // without its dot.
    return !libheifAvailable() || (ext == QLatin1String("avif") && !libheifHasAv1());
}

MissingDecoderText missingDecoderText(const QString& ext, const QString& fileName) {
    MissingDecoderText t;
    t.title = QStringLiteral("Format not available yet on this device: .") + ext;
    if (ext == QLatin1String("avif"))
        t.message = fileName + QStringLiteral("\nThe AVIF decoder (%1) was not found next to the app.")
                                   .arg(QLatin1String(kHeifDav1dPluginFile));
    else
        t.message = fileName + QStringLiteral("\nThe HEIC decoder (%1) was not found next to the app.")
                                   .arg(QLatin1String(kLibHeifFile));
    return t;
}

}  // namespace tovalin
