/*
 * Reads a folder with the POSIX directory calls. open() wraps an opened DIR stream with its
 * descriptor and its device and inode, list() reads the stream to its end, and stat() looks names
 * up relative to the descriptor. The object owns the stream, and closing it in the destructor
 * closes the descriptor too.
 */
#include "src/folder_reader.h"

#include "src/platform/posix_directory.h"

#ifndef _WIN32

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {
namespace {

// Half a second before 1970 is tv_sec -1 and tv_nsec 500000000: -1000 + 500 gives -500.
qint64 toMs(const struct timespec& t) {
    // tv_nsec is never negative, so this rounds down for times before 1970 too.
    return static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

EntryType typeOf(unsigned char d) {
    switch (d) {
    case DT_REG: return EntryType::file;
    case DT_DIR: return EntryType::folder;
    case DT_LNK: return EntryType::link;
    case DT_UNKNOWN: return EntryType::unknown;
    default: return EntryType::other;  // FIFOs, sockets, devices: never opened
    }
}

}  // namespace

std::unique_ptr<FolderReader> FolderReader::open(const QByteArray& nativePath) {
    const std::optional<OpenedDirectory> d = openDirectoryForListing(nativePath.constData());
    if (!d) return nullptr;
    return std::unique_ptr<FolderReader>(new FolderReader(d->dir, ::dirfd(d->dir), FolderId{d->device, d->inode}));
}

FolderReader::~FolderReader() { ::closedir(static_cast<DIR*>(_dir)); }

std::optional<std::vector<FolderReader::Entry>> FolderReader::list() {
    DIR* dir = static_cast<DIR*>(_dir);
    std::vector<Entry> out;
    for (;;) {
        // readdir() returns null both at the end and on failure, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        out.push_back(Entry{QByteArray(n), typeOf(e->d_type)});
    }
    if (errno != 0) return std::nullopt;
    return out;
}

std::optional<FileStat> FolderReader::stat(const QByteArray& name) const {
    struct stat st;
    // Flag 0 reports a link's target, so a broken link fails here.
    if (::fstatat(_fd, name.constData(), &st, 0) != 0) return std::nullopt;
    FileStat out;
    out.regular = S_ISREG(st.st_mode);
    out.folder = S_ISDIR(st.st_mode);
    out.size = static_cast<qint64>(st.st_size);
    out.mtimeMs = toMs(st.st_mtim);
    out.ctimeMs = toMs(st.st_ctim);
    return out;
}

}  // namespace tovalin

#endif  // _WIN32
