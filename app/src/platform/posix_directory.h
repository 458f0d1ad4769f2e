#pragma once
// Opening a directory for a walk, shared by the media scan and the music scan.

#ifndef _WIN32

#include <QtGlobal>
#include <dirent.h>
#include <optional>

namespace tovalin {

struct OpenedDirectory {
    DIR* dir = nullptr;  // the caller closes it with closedir()
    quint64 device = 0;  // with `inode`: the real folder, however it was reached
    quint64 inode = 0;
};

// Opens `path` only if it is a directory (never blocking on a FIFO that a
// link points to), with close-on-exec; none when it cannot be listed.
std::optional<OpenedDirectory> openDirectoryForListing(const char* path);

}  // namespace tovalin

#endif
