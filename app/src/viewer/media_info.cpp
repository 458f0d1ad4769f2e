/*
 * Collects the details of one photo or video from the file itself and caches them by path and
 * size. readMediaInfo fills a MediaInfo step by step, starting with the file's time as the date
 * and replacing it when the content gives a better one; on an early return the fields found so far
 * stand. MediaInfoCache runs that function on a worker thread and stores the result on the UI
 * thread, where its hashes are used without a lock. A caller tries get(), calls request() on a
 * miss and tries get() again after ready().
 */
#include "src/viewer/media_info.h"

#include "src/meta/camera_tags.h"
#include "src/meta/date_taken.h"
#include "src/meta/mp4_track_info.h"
#include "src/meta/random_read.h"
#include "src/platform/ui_thread.h"
#include "src/viewer/file_version.h"

#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tovalin {
namespace {

QString trimmed(const std::optional<std::string>& text) {
    // Going through c_str() ends the text at the first NUL, so padding after a tag's terminator
    // does not reach the overlay.
    return text ? QString::fromUtf8(text->c_str()).trimmed() : QString();
}

// Numbers as people write them: up to one decimal, none when whole.
QString shortNumber(double v) {
    // Rounds before choosing the number of decimals, so 2.96 becomes 3 and prints as "3", not
    // "3.0".
    const double rounded = std::round(v * 10) / 10;
    return QString::number(rounded, 'f', rounded == std::floor(rounded) ? 0 : 1);
}

QSize uprightSize(const QString& path) {
    QImageReader reader(path);
    QSize size = reader.size();
    if (!size.isValid()) return {};
    // The 90-degree bit is also part of Qt's 270-degree value and of the mirrored quarter turns,
    // so this one test covers each orientation that swaps width and height.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    return size;
}

}  // namespace

QString exposureText(quint32 numerator, quint32 denominator) {
    if (denominator == 0 || numerator == 0) return {};
    const double seconds = double(numerator) / denominator;
    // 10/2500 is 0.004 s and reads "1/250 s"; 3/10 reads "1/3.3 s". The zero numerator was turned
    // away above, so the division is defined.
    if (seconds < 1.0) return QStringLiteral("1/%1 s").arg(shortNumber(1.0 / seconds));
    return shortNumber(seconds) + QStringLiteral(" s");
}

QString fNumberText(quint32 numerator, quint32 denominator) {
    if (denominator == 0) return {};
    return QStringLiteral("f/") + shortNumber(double(numerator) / denominator);
}

QString focalLengthText(quint32 numerator, quint32 denominator) {
    if (denominator == 0) return {};
    return shortNumber(double(numerator) / denominator) + QStringLiteral(" mm");
}

MediaInfo readMediaInfo(const QString& path, bool isVideo) {
    MediaInfo info;
    const std::optional<FileVersion> version = fileVersion(path);
    if (!version) return info;
    info.fileSize = version->size;
    // The file time is only the starting value: a movie header's time or a parsed EXIF date below
    // replaces it together with dateSource, and the two must change as a pair.
    info.takenMs = version->mtime;
    info.dateSource = MediaInfo::DateSource::fileTime;
    auto reader = RandomRead::open(path);
    if (!reader) return info;
    info.readable = true;
    if (isVideo) {
        if (const std::optional<qint64> created = mp4CreationTimeFrom(*reader)) {
            info.takenMs = created;
            info.dateSource = MediaInfo::DateSource::movieHeader;
        }
        const Mp4TrackInfo track = readMp4TrackInfo(*reader);
        info.durationMs = track.durationMs;
        info.codec = track.codec;
        if (track.width > 0 && track.height > 0) info.frameSize = QSize(track.width, track.height);
        return info;
    }
    info.pixelSize = uprightSize(path);
    const detail::ExifTags tags = readCameraTags(*reader);
    // Ordered by preference: the first date that parses wins, and one that is present but
    // malformed falls through to the next.
    for (const auto* text : {&tags.dateTimeOriginal, &tags.dateTimeDigitized, &tags.dateTime}) {
        if (!*text) continue;
        if (const std::optional<qint64> ms = parseExifDate(std::string_view(**text))) {
            info.takenMs = ms;
            info.dateSource = MediaInfo::DateSource::exif;
            break;
        }
    }
    info.make = trimmed(tags.make);
    info.model = trimmed(tags.model);
    info.lens = trimmed(tags.lensModel);
    if (tags.exposureTime) info.exposure = exposureText(tags.exposureTime->numerator, tags.exposureTime->denominator);
    if (tags.fNumber) info.fNumber = fNumberText(tags.fNumber->numerator, tags.fNumber->denominator);
    // An ISO of 0 counts as unknown and leaves the field empty.
    if (tags.iso && *tags.iso > 0) info.iso = QStringLiteral("ISO %1").arg(*tags.iso);
    if (tags.focalLength) info.focalLength = focalLengthText(tags.focalLength->numerator, tags.focalLength->denominator);
    return info;
}

std::optional<MediaInfo> MediaInfoCache::get(const QString& path, qint64 size) const {
    assertOwnerThread(this);
    const auto it = _done.constFind(_key(path, size));
    if (it == _done.cend()) return std::nullopt;
    return *it;
}

void MediaInfoCache::request(const QString& path, qint64 size, bool isVideo) {
    assertOwnerThread(this);
    const QString key = _key(path, size);
    // Covers finished and running reads alike, so several requests for one file version start a
    // single read.
    if (_done.contains(key) || _running.contains(key)) return;
    _running.insert(key, true);
    // The worker lambda captures only copies, not `this`; the members are touched in the
    // continuation alone.
    continueOnUi(QtConcurrent::run([path, isVideo] { return readMediaInfo(path, isVideo); }), this,
                 [this, key, path](const MediaInfo& info) {
                     _running.remove(key);
                     // At 512 entries the 256 with the lowest insertion numbers go. Age means time
                     // of insertion: get() does not renew an entry.
                     if (_done.size() >= kMaxEntries) {
                         std::vector<std::pair<qint64, QString>> byAge;
                         for (auto it = _order.cbegin(); it != _order.cend(); ++it) byAge.emplace_back(*it, it.key());
                         std::sort(byAge.begin(), byAge.end());
                         for (std::size_t i = 0; i < byAge.size() / 2; ++i) {
                             _done.remove(byAge[i].second);
                             _order.remove(byAge[i].second);
                         }
                     }
                     // Stored before ready() is emitted, so a slot that calls get() finds the
                     // result. A failed read is stored as well, with `readable` false.
                     _done.insert(key, info);
                     _order.insert(key, ++_counter);
                     Q_EMIT ready(path);
                 });
}

}  // namespace tovalin
