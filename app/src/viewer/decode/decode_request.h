#pragma once

#include "src/formats.h"
#include "src/media_row.h"
#include "src/viewer/decode/decode_cache.h"

#include <QString>
#include <optional>

namespace tovalin {

// What a media page asks of the decode pipeline for one photo: the cache key
// (one per item and path; never the size limit) and the decode to start on a
// miss. Values and pure functions: any thread.
struct DecodeRequest {
    QString key;
    DecodeCache::Start start;
};

// The request for `item` whose format selects `decoder`, or none when the
// page opens the file by path with Qt's reader (toolkit formats) or shows a
// card instead (videos, unsupported). For libheif items the caller checks
// heifDecoderMissing first.
//   libheif "h:" + path   rawPreview "r:" + path   tiff "t:" + path
//   platformImage "p:" + path   toolkit "content://" sources: the path itself
std::optional<DecodeRequest> decodeRequestFor(const MediaItem& item, Decoder decoder, int maxDim);

// True when a libheif item of extension `ext` cannot be decoded in this
// process: libheif is missing, or the item is an AVIF and libheif has no AV1
// decoder. The first call loads the libraries.
bool heifDecoderMissing(const QString& ext);

// The card a page shows instead of a libheif item that cannot be decoded.
struct MissingDecoderText {
    QString title;
    QString message;
};
MissingDecoderText missingDecoderText(const QString& ext, const QString& fileName);

}  // namespace tovalin
