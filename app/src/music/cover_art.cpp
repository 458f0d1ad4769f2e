#include "src/music/cover_art.h"

#include "src/meta/cover_tags.h"
#include "src/music/music_tags.h"
#include "src/platform/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace tovalin {

namespace {

QString joinPath(const QString& directory, const QString& name) {
    if (directory.isEmpty() || directory.endsWith(QLatin1Char('/'))) return directory + name;
    return directory + QLatin1Char('/') + name;
}

// Written under a temporary name and renamed, so that a crash mid-write never
// leaves a truncated picture that later lookups would trust.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

namespace detail {

QString coverCacheKey(const QString& path, qint64 size, qint64 modifiedMs) {
    return path + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QString::number(modifiedMs);
}

QString fnv(const QString& text) {
    quint64 state = 0xcbf29ce484222325ULL;
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        state ^= static_cast<quint8>(c);
        state *= 0x100000001b3ULL;
    }
    // Read as two's complement: the magnitude of a negative value is its
    // unsigned negation, which also holds for the most negative one.
    if (state >> 63) return QLatin1Char('-') + QString::number(~state + 1, 16);
    return QString::number(state, 16);
}

}  // namespace detail

std::optional<QString> sidecarCover(const QString& directory) {
    static const char* const kBaseNames[] = {"cover", "folder", "front", "album", "albumart"};
    static const char* const kExtensions[] = {".jpg", ".jpeg", ".png"};
    const QDir dir(directory);
    if (directory.isEmpty() || !dir.exists()) return std::nullopt;
    // Symbolic links to files count, as do hidden files; a later entry whose
    // name differs only in case replaces an earlier one.
    QHash<QString, QString> byLowerName;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names) byLowerName.insert(name.toLower(), joinPath(directory, name));
    for (const char* base : kBaseNames) {
        for (const char* extension : kExtensions) {
            const auto it = byLowerName.constFind(QLatin1String(base) + QLatin1String(extension));
            if (it != byLowerName.constEnd()) return *it;
        }
    }
    return std::nullopt;
}

std::optional<QString> findCoverArt(const QString& path, const QString& cacheDirectory) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    // A file without a modification time keys on 0; a later time still gives
    // a fresh key.
    const QDateTime modified = info.lastModified();
    const qint64 modifiedMs = modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
    // An empty folder name would put the cache in the working folder, which
    // may be anybody's; the system's temporary folder serves instead.
    const QString cacheFolder = cacheDirectory.isEmpty() ? QDir::tempPath() : cacheDirectory;
    const QString base = joinPath(cacheFolder,
        QStringLiteral("cover-") + detail::fnv(detail::coverCacheKey(path, info.size(), modifiedMs)));

    for (const char* extension : {".jpg", ".png"}) {
        const QString cached = base + QLatin1String(extension);
        if (QFileInfo(cached).isFile()) return cached;
    }

    const QString marker = base + QStringLiteral(".none");
    if (!QFileInfo::exists(marker)) {
        EmbeddedPicture found = embeddedPicture(path);
        // Nothing is recorded for a failed read, so that it is tried again.
        if (found.failed()) return std::nullopt;
        // Ogg keeps its picture in a comment, which TagLib decodes.
        if (!found.bytes) found.bytes = oggCoverPicture(path);
        if (!QDir().mkpath(cacheFolder)) return std::nullopt;
        if (found.bytes) {
            const QString target = base + (isPngImage(*found.bytes) ? QStringLiteral(".png") : QStringLiteral(".jpg"));
            if (!writeWhole(target, *found.bytes)) return std::nullopt;
            return target;
        }
        if (!writeWhole(marker, QByteArray())) return std::nullopt;
    }
    return sidecarCover(info.path());
}

QFuture<std::optional<QString>> findCoverArtAsync(const QString& path, const QString& cacheDirectory) {
    return QtConcurrent::run([path, cacheDirectory] { return findCoverArt(path, cacheDirectory); });
}

std::optional<QString> coverCacheDirectory() {
    const QString cache = appCacheFolder();
    if (cache.isEmpty()) return std::nullopt;
    return joinPath(cache, QStringLiteral("covers"));
}

}  // namespace tovalin
