#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin {

// What a listing says an entry is, before anything is followed.
enum class EntryType { file, folder, link, other, unknown };

// The metadata the index needs, straight from the file system (no local-time
// conversion anywhere: that would re-read the time-zone file per call).
struct FileStat {
    bool regular = false;
    bool folder = false;
    qint64 size = 0;
    qint64 mtimeMs = 0;  // ms since 1970-01-01 UTC, rounded down
    qint64 ctimeMs = 0;  // the file system's change time (creation time on Windows)
};

// Identifies a real folder however it was reached (through links or not).
struct FolderId {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

// One open folder, listed once, its entries' metadata read relative to it.
// Names are the file system's own bytes; the caller decides what it can
// represent. One thread.
class FolderReader {
public:
    struct Entry {
        QByteArray name;
        EntryType type;
    };

    // None when the folder cannot be opened or listed.
    static std::unique_ptr<FolderReader> open(const QByteArray& nativePath);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    FolderId id() const { return _id; }
    // Every entry except "." and ".."; none when the listing failed part way.
    std::optional<std::vector<Entry>> list();
    // Follows links; none when the entry is gone or cannot be read.
    std::optional<FileStat> stat(const QByteArray& name) const;

private:
    FolderReader(void* dir, int fd, FolderId id) : _dir(dir), _fd(fd), _id(id) {}
    void* _dir;
    int _fd;
    FolderId _id;
};

}  // namespace tovalin
