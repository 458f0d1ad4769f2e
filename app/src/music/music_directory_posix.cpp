/*
 * Lists a directory with readdir and looks up single names with fstatat, both on the one DIR
 * handle that open() obtains and the destructor closes.
 */
#ifndef _WIN32

#include "src/music/music_directory.h"
#include "src/platform/posix_directory.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {

std::unique_ptr<MusicDirectory> MusicDirectory::open(const char* path) {
    const std::optional<OpenedDirectory> d = openDirectoryForListing(path);
    if (!d) return nullptr;
    return std::unique_ptr<MusicDirectory>(new MusicDirectory(d->dir, Identity{d->device, d->inode}));
}

MusicDirectory::~MusicDirectory() { ::closedir(static_cast<DIR*>(_dir)); }

bool MusicDirectory::next(Entry& entry) {
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so a stale value would read as a failure.
        errno = 0;
        const dirent* d = ::readdir(static_cast<DIR*>(_dir));
        if (!d) {
            _failed = errno != 0;
            return false;
        }
        const char* n = d->d_name;
        // Skips exactly "." and ".."; names such as ".a" or "..." pass.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        entry.name = n;
        switch (d->d_type) {
        case DT_DIR: entry.kind = Kind::directory; break;
        case DT_REG: entry.kind = Kind::file; break;
        case DT_LNK:
        case DT_UNKNOWN: entry.kind = Kind::unknown; break;
        default: entry.kind = Kind::other; break;
        }
        return true;
    }
}

std::optional<MusicDirectory::Status> MusicDirectory::status(const char* name) const {
    struct stat st {};
    // The name is resolved against the open directory, and flags 0 follow links, so a dangling
    // link gives nullopt.
    if (::fstatat(::dirfd(static_cast<DIR*>(_dir)), name, &st, 0) != 0) return std::nullopt;
    const Kind kind = S_ISDIR(st.st_mode) ? Kind::directory : S_ISREG(st.st_mode) ? Kind::file : Kind::other;
    return Status{kind, qint64(st.st_size)};
}

}  // namespace tovalin

#endif  // _WIN32
