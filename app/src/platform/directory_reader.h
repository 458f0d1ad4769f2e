#pragma once
// Listing one folder of a walk: the one place that talks to the system about
// folders, shared by the media scan (FolderReader) and the music scan
// (MusicDirectory). One file per system: directory_reader_posix.cpp here.
//
// Owner thread: the thread that opened the reader (a scan worker); never
// shared between threads.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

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

// Why a folder could not be opened or listed to the end.
struct DirectoryError {
    enum class Kind { notFound, notAFolder, accessDenied, other };
    Kind kind = Kind::other;
    int systemCode = 0;  // errno, or GetLastError() on Windows
    QString toString() const;
};

class DirectoryReader {
public:
    struct Entry {
        const char* name = nullptr;  // the file system's own bytes; valid until the next next()
        EntryType type = EntryType::unknown;
    };

    // The path is the file system's bytes (QFile::encodeName). Opens only a
    // folder: a link to a FIFO or device never blocks the walk. Null when it
    // cannot be opened; `why` then says what went wrong.
    [[nodiscard]] static std::unique_ptr<DirectoryReader> open(const QByteArray& nativePath,
                                                               DirectoryError* why = nullptr);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    FolderId id() const { return _id; }
    // The next entry other than "." and ".."; false at the end of the listing
    // and when reading it failed (`error()` tells which).
    bool next(Entry& entry);
    // Set once a listing broke off part way; such a listing is incomplete.
    const std::optional<DirectoryError>& error() const { return _error; }
    // The entry `name` of this folder with links followed; none when it is
    // gone, is a dangling link or cannot be looked up.
    std::optional<FileStat> stat(const char* name) const;

private:
    struct Handle;
    DirectoryReader(std::unique_ptr<Handle> handle, FolderId id);
    std::unique_ptr<Handle> _handle;
    FolderId _id;
    std::optional<DirectoryError> _error;
};

}  // namespace tovalin
