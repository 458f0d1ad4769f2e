#pragma once

#include "src/viewer/decode/decode_result.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class QThreadPool;

namespace tovalin {

class AndroidBridge;

// The decode pipeline: turns one photo the toolkit cannot open by path into
// encoded bytes it can (see Decoded). Every operation is called on the UI
// thread and answers through its future, which either holds a Decoded or
// fails with a DecodeError or HeifException carrying the fixed texts:
//   libheif missing          "libheif not available: " + the load error
//   libheif failing          "read: ...", "primary image: ...", "decode: ...",
//                            "scale: ..." with libheif's code pair, or "no RGBA plane"
//   TIFF not readable        "Could not read this TIFF" (or libtiff's own message)
//   RAW without a preview    "No embedded preview in this RAW file"
//   document not opened      "Could not open this file"
// Decoding, file reading and RAW parsing run on decodePool(); "content://"
// sources go through the Android bridge (on the desktop every bridge call
// fails, so such paths only occur on Android).

// HEIC, HEIF and AVIF through libheif, scaled to `maxDim`: the picture, with
// the file's thumbnail item as a quick look first when it has one.
QFuture<Decoded> decodeHeif(const QString& path, int maxDim);
// TIFF through libtiff: first image, orientation baked in, at most `maxDim`.
QFuture<Decoded> decodeTiff(const QString& path, int maxDim);
// The largest JPEG a RAW file carries, decoded so that its shown width is at
// most `maxDim` and turned upright after scaling; a smaller preview it
// carries comes first as a quick look.
QFuture<Decoded> decodeRawPreview(const QString& path, int maxDim);
// The platform's own decoder (Android), falling back to libheif for any
// extension but "avif".
QFuture<Decoded> decodePlatform(const QString& path, int maxDim, const QString& ext);
// A "content://" picture the toolkit decodes: its bytes as stored.
QFuture<Decoded> readForToolkit(const QString& path);
// All bytes of a file or a "content://" source.
QFuture<QByteArray> readSource(const QString& path);

// The same, with the Android bridge given (tests drive a fake native side).
QFuture<Decoded> decodeHeif(const QString& path, int maxDim, AndroidBridge& bridge);
QFuture<Decoded> decodeTiff(const QString& path, int maxDim, AndroidBridge& bridge);
QFuture<Decoded> decodeRawPreview(const QString& path, int maxDim, AndroidBridge& bridge);
QFuture<Decoded> decodePlatform(const QString& path, int maxDim, const QString& ext, AndroidBridge& bridge);
QFuture<Decoded> readForToolkit(const QString& path, AndroidBridge& bridge);
QFuture<QByteArray> readSource(const QString& path, AndroidBridge& bridge);

// Runs `full` and `quick` side by side on decodePool(). The quick look is
// reported (marked quick) only while the full picture is not, so it never
// follows it; a quick look that fails or gives none is left out. The future
// fails when `full` throws.
QFuture<Decoded> withQuickLook(std::function<Decoded()> full, std::function<std::optional<Decoded>()> quick);

// `image` scaled to show at the size of the full picture it stands in for
// (`fullShown`, upright), keeping its own aspect (one within 2 % of it takes
// that size exactly); as it is when that size is unknown (empty).
QImage scaleQuickLook(const QImage& image, QSize fullShown);

// The quick looks decodeHeif and decodeRawPreview report first: the HEIF
// file's thumbnail item, or the smallest preview of a RAW file that carries
// a larger one too (at least kQuickLookMinSide pixels on its longer side),
// upright and scaled to the full picture's shown size. None when the file
// has no such picture or it cannot be read.
std::optional<Decoded> heifQuickLook(const QString& path, int maxDim);
std::optional<Decoded> rawQuickLook(const QString& path, int maxDim);

// The longer side, in pixels, a RAW preview needs to serve as a quick look.
inline constexpr int kQuickLookMinSide = 160;

// Whether the libheif binding could be created; the first call loads the
// libraries into the process.
bool libheifAvailable();
// Whether the binding exists and libheif has an AV1 decoder.
bool libheifHasAv1();

// The workers of the pipeline (and of the pages' byte decoding): at least
// two threads, none of them the UI thread.
QThreadPool& decodePool();

}  // namespace tovalin
