#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tovalin {

// Which version of a file is on disk: its size and modification time in ms
// since 1970-01-01 UTC, rounded down, as the index records them. Read from
// the file system at the moment of asking (no local-time conversion).
// Values and pure functions: any thread.
struct FileVersion {
    qint64 size = 0;
    qint64 mtime = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// None when the path is not a readable regular file (gone, a folder, a
// document URI).
std::optional<FileVersion> fileVersion(const QString& path);

}  // namespace tovalin
