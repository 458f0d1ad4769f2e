#pragma once

#include "src/platform/directory_reader.h"

#include <QtGlobal>
#include <memory>
#include <optional>

namespace tovalin {

// One open directory of the music folder walk, read entry by entry without
// copying names: a library of tens of thousands of files is listed at close
// to the cost of the bare system calls. The system calls are the
// DirectoryReader's.
//
// Owner thread: the music scan's worker that opened it.
class MusicDirectory {
public:
    enum class Kind { directory, file, other, unknown };

    struct Entry {
        const char* name = nullptr;  // the file system's bytes; valid until the next next()
        Kind kind = Kind::unknown;   // unknown: a link, or a file system that does not say
    };

    struct Status {
        Kind kind = Kind::other;  // after following links
        qint64 size = -1;
        qint64 mtimeMs = 0;  // ms since 1970, UTC
    };

    // The real folder behind a path, however it was reached.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // Null when the path is not a directory that can be listed.
    static std::unique_ptr<MusicDirectory> open(const char* path);
    MusicDirectory(const MusicDirectory&) = delete;
    MusicDirectory& operator=(const MusicDirectory&) = delete;

    Identity identity() const { return Identity{_dir->id().device, _dir->id().inode}; }
    // The next entry other than "." and ".."; false at the end of the listing
    // and when reading it failed (`failed()` tells which).
    bool next(Entry& entry);
    bool failed() const { return _dir->error().has_value(); }
    // The entry `name` with links followed; none when it cannot be looked up.
    std::optional<Status> status(const char* name) const;

private:
    explicit MusicDirectory(std::unique_ptr<DirectoryReader> dir) : _dir(std::move(dir)) {}
    std::unique_ptr<DirectoryReader> _dir;
};

}  // namespace tovalin
