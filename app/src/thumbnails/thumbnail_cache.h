#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace tovalin {

// The sizes of the shared thumbnail cache: the longer side of a thumbnail
// in the folder of that name.
enum class ThumbSize { normal, large, xlarge };

int thumbPixels(ThumbSize size);        // 128, 256, 512
QString thumbFolder(ThumbSize size);    // "normal", "large", "x-large"
// The smallest size whose thumbnails fill a cell of `devicePixels`; the
// largest when none does.
ThumbSize thumbSizeFor(int devicePixels);

// A thumbnail read back from the cache, with what the cache keeps beside it.
struct CachedThumb {
    QImage image;
    std::optional<double> durationSecs;  // videos: Thumb::Movie::Length
};

// The thumbnail cache that file managers share (the freedesktop layout):
// `root`/{normal,large,x-large}/<MD5 of the file URI>.png, each PNG carrying
// the source's URI and modification time (Thumb::URI, Thumb::MTime), and
// failure records under `root`/fail/tovalin/. Thumbnails that other programs
// made are used as they are, and ours serve them.
//
// A thumbnail counts only while its URI names the file and its MTime equals
// the file's; one that is stale or cannot be read is as good as none, and
// storing a new one replaces it. Files are written under a temporary name in
// their folder and renamed, so a reader never sees one half-written; new
// folders and files are private to the user (0700, 0600). Nothing is ever
// written outside `root`.
//
// Values and pure functions: any thread. Two threads may store the same
// thumbnail at once; the last rename wins and both are whole.
class ThumbnailCache {
public:
    explicit ThumbnailCache(QString root) : _root(std::move(root)) {}

    const QString& root() const { return _root; }

    // The file URI of a local path, percent-encoded as the cache names it.
    static QByteArray uriFor(const QString& path);
    // The cache's file name for `path`: 32 hex digits and ".png".
    static QString fileNameFor(const QString& path);

    QString thumbnailPath(const QString& path, ThumbSize size) const;
    QString failurePath(const QString& path) const;

    // The thumbnail of `path` for a source last modified at `mtimeSecs`, at
    // `size` or, when that is missing or stale, a larger one.
    std::optional<CachedThumb> lookup(const QString& path, qint64 mtimeSecs, ThumbSize size) const;
    // Stores `image` (already at most thumbPixels(size) on its longer side).
    // False when the file could not be written (the cache stays as it was).
    bool store(const QString& path, qint64 mtimeSecs, qint64 fileSize, ThumbSize size, const QImage& image,
               std::optional<double> durationSecs = std::nullopt) const;

    // Whether an earlier attempt at this very version of the file failed.
    bool failedBefore(const QString& path, qint64 mtimeSecs) const;
    bool recordFailure(const QString& path, qint64 mtimeSecs) const;

private:
    std::optional<CachedThumb> _read(const QString& file, const QString& path, qint64 mtimeSecs) const;
    bool _write(const QString& file, const QString& path, qint64 mtimeSecs, qint64 fileSize, const QImage& image,
                std::optional<double> durationSecs) const;
    bool _makeFolder(const QString& folder) const;

    QString _root;
};

namespace detail {

// Whether `bytes` are a PNG signature and chunks up to IEND, each lying
// wholly within the bytes. libpng zeroes a buffer of the size a text chunk
// claims before it finds the file too short, so a damaged thumbnail of a
// few hundred bytes could otherwise cost a gigabyte of memory.
bool pngChunksFit(const QByteArray& bytes);

}  // namespace detail

}  // namespace tovalin
