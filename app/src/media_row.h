#pragma once

#include "src/formats.h"

#include <QString>
#include <optional>

namespace tovalin {

// One file as a scan found it; the index row is derived from it (the natural
// keys are computed on the way in). Values and pure functions: any thread.
struct MediaRow {
    QString path;  // full path, or the document URI of a document-tree source
    QString name;
    QString folder;  // relative to the source root, "/"-separated, "" for the root
    QString ext;
    MediaKind kind = MediaKind::image;
    std::optional<QString> fmt;  // FormatInfo id; none for unsupported formats
    qint64 size = 0;
    qint64 mtime = 0;  // ms since 1970-01-01 UTC
    qint64 ctime = 0;  // ms since 1970-01-01 UTC
    bool ctimeEst = false;  // ctime was copied from mtime

    friend bool operator==(const MediaRow&, const MediaRow&) = default;
};

// One indexed item as the UI sees it.
struct MediaItem {
    qint64 id = 0;
    QString path;
    QString name;
    QString folder;
    QString ext;
    qint64 size = 0;

    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

}  // namespace tovalin
