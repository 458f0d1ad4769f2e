#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tovalin {

// Stored in the index (items.kind) and orders the type sort: keep the values.
// Values and pure functions: any thread.
enum class MediaKind { image = 0, video = 1, unsupported = 2 };

enum class Decoder { toolkit = 0, platformImage = 1, tiff = 2, rawPreview = 3, libheif = 4, mpv = 5, none = 6 };

struct FormatInfo {
    QString id;
    QString label;
    MediaKind kind;
    QStringList extensions;
    Decoder decoder;
    QString note;
};

struct Detected {
    QString ext;
    MediaKind kind;
    const FormatInfo* info;  // null for unsupported formats; points into formatTable()
    Decoder decoder;
};

// The supported formats in display order: photos first, then videos.
const std::vector<FormatInfo>& formatTable();

// Extensions of known media formats the program cannot show; indexed as
// unsupported so the user sees a card instead of a silently missing file.
const QStringList& unsupportedExts();

// Lower-case extension of the file name in `path` (either separator), or "".
QString extOf(const QString& path);

// Classifies a path or bare name; none for hidden files and non-media.
std::optional<Detected> detect(const QString& path);

}  // namespace tovalin
