#pragma once

#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>
#include <optional>

namespace tovalin {

// What the information overlay shows about one file beyond what the index
// knows: read from the file itself. Every field may be missing (a damaged
// EXIF block gives the fields that could be read).
// Values and pure functions: any thread.
struct MediaInfo {
    enum class DateSource { exif, movieHeader, fileTime };

    bool readable = false;  // the file could be opened
    qint64 fileSize = 0;
    QSize pixelSize;  // upright (EXIF orientation applied); empty when unknown
    std::optional<qint64> takenMs;  // ms since 1970 UTC
    DateSource dateSource = DateSource::fileTime;
    QString make, model, lens;
    QString exposure;     // "1/250 s"
    QString fNumber;      // "f/2.8"
    QString iso;          // "ISO 200"
    QString focalLength;  // "35 mm"
    // Videos of the MP4 family.
    std::optional<qint64> durationMs;
    QString codec;
    QSize frameSize;
};

// Reads `path` (blocking: run it off the UI thread) by the photo route (the
// EXIF block, the picture's header) or the movie route (the MP4 boxes).
MediaInfo readMediaInfo(const QString& path, bool isVideo);

// The texts the overlay uses for EXIF rationals: an exposure below one
// second as "1/N s", else "N s"; an aperture as "f/N"; a focal length as
// "N mm" (one decimal only when it is not whole). Empty for a zero
// denominator.
QString exposureText(quint32 numerator, quint32 denominator);
QString fNumberText(quint32 numerator, quint32 denominator);
QString focalLengthText(quint32 numerator, quint32 denominator);

// The overlay's reads, one per file version, kept for the session (at most
// kMaxEntries; the oldest half goes when full). request() starts a read off
// the UI thread unless one is cached or under way; ready() follows each
// finished read. Owner thread: UI.
class MediaInfoCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 512;

    explicit MediaInfoCache(QObject* parent = nullptr) : QObject(parent) {}

    std::optional<MediaInfo> get(const QString& path, qint64 size) const;
    void request(const QString& path, qint64 size, bool isVideo);

Q_SIGNALS:
    void ready(const QString& path);

private:
    static QString _key(const QString& path, qint64 size) { return QString::number(size) + QLatin1Char('|') + path; }

    QHash<QString, MediaInfo> _done;
    QHash<QString, qint64> _order;  // key -> insertion number
    QHash<QString, bool> _running;
    qint64 _counter = 0;
};

}  // namespace tovalin
