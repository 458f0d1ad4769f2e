/*
 * Opens a folder once and takes both its listing stream and its identity from that one descriptor.
 */
#include "src/platform/posix_directory.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {

std::optional<OpenedDirectory> openDirectoryForListing(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // On success the stream owns the descriptor, so only the failure paths close it directly.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    return OpenedDirectory{dir, static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

}  // namespace tovalin

#endif
