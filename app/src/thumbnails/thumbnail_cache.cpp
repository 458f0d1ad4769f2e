#include "src/thumbnails/thumbnail_cache.h"

#include "src/thumbnails/thumbnail_png.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>
#include <QtEndian>

namespace tovalin {
namespace {

const char* const kUri = "Thumb::URI";
const char* const kMTime = "Thumb::MTime";
const char* const kSize = "Thumb::Size";
const char* const kLength = "Thumb::Movie::Length";

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Other programs escape URIs differently (one keeps "," or "'" as they are,
// another encodes them); a URI that leads back to the same path is the same.
bool uriNames(const QString& uri, const QString& path) {
    if (uri.toUtf8() == ThumbnailCache::uriFor(path)) return true;
    const QUrl url(uri);
    return url.isLocalFile() && url.toLocalFile() == path;
}

// Whether a thumbnail's stamp names this version of `path`.
bool stampMatches(const QString& mtime, const QString& uri, const QString& path, qint64 mtimeSecs) {
    bool ok = false;
    const qint64 stamp = mtime.trimmed().toLongLong(&ok);
    return ok && stamp == mtimeSecs && uriNames(uri, path);
}

// The largest thumbnail file read: an x-large one is at most 512 x 512 RGBA
// (1 MiB of pixels) plus its text chunks, however it was compressed.
constexpr qint64 kMaxThumbFile = 8 * 1024 * 1024;

// The bytes of a cache file fit to hand to the PNG reader, or none.
std::optional<QByteArray> pngFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxThumbFile) return std::nullopt;
    QByteArray bytes = f.readAll();
    if (!detail::pngChunksFit(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

namespace detail {

bool pngChunksFit(const QByteArray& bytes) {
    static const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(kSignature)) return false;
    qsizetype pos = kSignature.size();
    while (pos + 8 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + pos);
        // Length, type, data, CRC.
        if (pos + 12 > bytes.size() || length > quint32(bytes.size() - pos - 12)) return false;
        if (bytes.mid(pos + 4, 4) == "IEND") return true;
        pos += 12 + qsizetype(length);
    }
    return false;
}

}  // namespace detail

int thumbPixels(ThumbSize size) {
    switch (size) {
    case ThumbSize::normal: return 128;
    case ThumbSize::large: return 256;
    case ThumbSize::xlarge: return 512;
    }
    return 128;
}

QString thumbFolder(ThumbSize size) {
    switch (size) {
    case ThumbSize::normal: return QStringLiteral("normal");
    case ThumbSize::large: return QStringLiteral("large");
    case ThumbSize::xlarge: return QStringLiteral("x-large");
    }
    return QStringLiteral("normal");
}

ThumbSize thumbSizeFor(int devicePixels) {
    for (const ThumbSize s : {ThumbSize::normal, ThumbSize::large})
        if (devicePixels <= thumbPixels(s)) return s;
    return ThumbSize::xlarge;
}

QByteArray ThumbnailCache::uriFor(const QString& path) {
    return QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded);
}

QString ThumbnailCache::fileNameFor(const QString& path) {
    return QString::fromLatin1(QCryptographicHash::hash(uriFor(path), QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

QString ThumbnailCache::thumbnailPath(const QString& path, ThumbSize size) const {
    return _root + QLatin1Char('/') + thumbFolder(size) + QLatin1Char('/') + fileNameFor(path);
}

QString ThumbnailCache::failurePath(const QString& path) const {
    return _root + QStringLiteral("/fail/tovalin/") + fileNameFor(path);
}

std::optional<CachedThumb> ThumbnailCache::lookup(const QString& path, qint64 mtimeSecs, ThumbSize size) const {
    for (const ThumbSize s : {ThumbSize::normal, ThumbSize::large, ThumbSize::xlarge}) {
        if (thumbPixels(s) < thumbPixels(size)) continue;
        const QString file = thumbnailPath(path, s);
        if (!QFile::exists(file)) continue;
        if (std::optional<CachedThumb> found = _read(file, path, mtimeSecs)) return found;
    }
    return std::nullopt;
}

std::optional<CachedThumb> ThumbnailCache::_read(const QString& file, const QString& path, qint64 mtimeSecs) const {
    std::optional<QByteArray> bytes = pngFile(file);
    if (!bytes) return std::nullopt;
    const std::optional<ThumbPng> png = ThumbPng::parse(*bytes);
    if (!png) return std::nullopt;
    // Every chunk is known before any pixel is: a stale thumbnail is refused
    // without decoding it, wherever its writer put the text.
    if (!stampMatches(png->text(kMTime), png->text(kUri), path, mtimeSecs)) return std::nullopt;
    CachedThumb out;
    if (png->simple()) {
        out.image = png->decode();
    } else {
        // Layouts our reader leaves to the toolkit's (palettes, grey, 16
        // bits, interlaced), which some thumbnailers write.
        QBuffer buffer(&*bytes);
        buffer.open(QIODevice::ReadOnly);
        out.image = QImageReader(&buffer, "png").read();
    }
    if (out.image.isNull()) return std::nullopt;
    const QString length = png->text(kLength);
    if (!length.isEmpty()) {
        bool ok = false;
        const double secs = length.toDouble(&ok);
        if (ok && secs >= 0) out.durationSecs = secs;
    }
    return out;
}

bool ThumbnailCache::store(const QString& path, qint64 mtimeSecs, qint64 fileSize, ThumbSize size,
                           const QImage& image, std::optional<double> durationSecs) const {
    if (image.isNull()) return false;
    return _write(thumbnailPath(path, size), path, mtimeSecs, fileSize, image, durationSecs);
}

bool ThumbnailCache::failedBefore(const QString& path, qint64 mtimeSecs) const {
    const QString file = failurePath(path);
    if (!QFile::exists(file)) return false;
    const std::optional<QByteArray> bytes = pngFile(file);
    if (!bytes) return false;
    // The record is its text chunks; its one pixel says nothing.
    const std::optional<ThumbPng> mark = ThumbPng::parse(*bytes);
    return mark && stampMatches(mark->text(kMTime), mark->text(kUri), path, mtimeSecs);
}

bool ThumbnailCache::recordFailure(const QString& path, qint64 mtimeSecs) const {
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    return _write(failurePath(path), path, mtimeSecs, -1, mark, std::nullopt);
}

bool ThumbnailCache::_makeFolder(const QString& folder) const {
    // Only the folders made here are made private: one that exists is the
    // user's (or another program's) to keep as it is.
    QStringList missing;
    for (QString f = folder; !QFileInfo::exists(f); f = QFileInfo(f).path()) {
        missing.prepend(f);
        if (QFileInfo(f).path() == f) break;
    }
    if (missing.isEmpty()) return QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder)) return false;
    for (const QString& f : missing) QFile::setPermissions(f, kPrivateFolder);
    return true;
}

bool ThumbnailCache::_write(const QString& file, const QString& path, qint64 mtimeSecs, qint64 fileSize,
                            const QImage& image, std::optional<double> durationSecs) const {
    if (_root.isEmpty() || !_makeFolder(QFileInfo(file).path())) return false;
    std::vector<std::pair<QByteArray, QString>> texts = {
        {kUri, QString::fromUtf8(uriFor(path))},
        {kMTime, QString::number(mtimeSecs)},
    };
    if (fileSize >= 0) texts.emplace_back(kSize, QString::number(fileSize));
    if (durationSecs) texts.emplace_back(kLength, QString::number(*durationSecs, 'f', 3));
    texts.emplace_back("Software", QStringLiteral("Tovalin Player"));
    const QByteArray png = writeThumbPng(image, texts);
    if (png.isEmpty()) return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(kPrivateFile);
    if (out.write(png) != png.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace tovalin
