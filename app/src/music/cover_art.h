#pragma once

#include <QFuture>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tovalin {

// A track's cover picture as the path of an image file on disk.
//
// Looks first in a cache folder of pictures already taken out of audio files,
// then in the file's own tags (ID3v2, FLAC PICTURE, MP4 covr, Ogg
// METADATA_BLOCK_PICTURE), and otherwise
// beside the file (cover.jpg and the like). A picture found in the tags is
// written to the cache as "cover-<hash>.jpg" or ".png"; a file searched in
// vain leaves an empty "cover-<hash>.none" marker, so each version of a file
// is parsed once. The hash covers the path, size and modification time, so a
// changed file is searched afresh; old cache files are never deleted.
//
// Audio files and their folders are only read; the cache folder is the only
// place written. Every function here blocks on file work and never throws:
// call them from a worker (findCoverArtAsync does), never on the UI thread.

// The image for the audio file at `path`, or none. Any failure gives none;
// a failed read of the tags writes nothing, so the next lookup tries again.
std::optional<QString> findCoverArt(const QString& path, const QString& cacheDirectory);

// findCoverArt on the global thread pool. The future never fails; continue it
// on the UI thread with then(context, ...).
QFuture<std::optional<QString>> findCoverArtAsync(const QString& path, const QString& cacheDirectory);

// A picture file beside the tracks in `directory`: the first of cover, folder,
// front, album, albumart with .jpg, .jpeg, .png, in that order, compared
// without regard to case. None when there is none or the folder cannot be
// listed.
std::optional<QString> sidecarCover(const QString& directory);

// The folder "covers" inside the application's cache folder, or none when the
// platform gives no cache folder.
std::optional<QString> coverCacheDirectory();

namespace detail {

// The cache key's text: path, size in bytes and modification time in whole
// milliseconds since 1970, separated by "|".
QString coverCacheKey(const QString& path, qint64 size, qint64 modifiedMs);

// 64-bit FNV-1a of the UTF-8 bytes, read as a signed number and written in
// lower-case hexadecimal with a "-" for negative values ("abc" gives
// "-18e05de6fabea8b5").
QString fnv(const QString& text);

}  // namespace detail

}  // namespace tovalin
