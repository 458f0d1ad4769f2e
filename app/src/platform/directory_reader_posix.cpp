#include "src/platform/directory_reader.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {

struct DirectoryReader::Handle {
    DIR* dir = nullptr;
    ~Handle() { ::closedir(dir); }
};

namespace {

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

DirectoryError errorOf(int code) {
    using Kind = DirectoryError::Kind;
    switch (code) {
    case ENOENT: return DirectoryError{Kind::notFound, code};
    case ENOTDIR: return DirectoryError{Kind::notAFolder, code};
    case EACCES:
    case EPERM: return DirectoryError{Kind::accessDenied, code};
    default: return DirectoryError{Kind::other, code};
    }
}

}  // namespace

DirectoryReader::DirectoryReader(std::unique_ptr<Handle> handle, FolderId id) : _handle(std::move(handle)), _id(id) {}

DirectoryReader::~DirectoryReader() = default;

std::unique_ptr<DirectoryReader> DirectoryReader::open(const QByteArray& nativePath, DirectoryError* why) {
    auto fail = [why](int code) -> std::unique_ptr<DirectoryReader> {
        if (why) *why = errorOf(code);
        return nullptr;
    };
    // opendir opens with O_DIRECTORY, so a link to a FIFO fails here instead
    // of blocking the walk. With the fstat, three system calls where open,
    // fstat and fdopendir (which checks the descriptor twice) take four: a
    // walk opens every folder.
    DIR* dir = ::opendir(nativePath.constData());
    if (!dir) return fail(errno);
    auto handle = std::make_unique<Handle>();
    handle->dir = dir;
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) != 0) return fail(errno);
    return std::unique_ptr<DirectoryReader>(new DirectoryReader(
        std::move(handle), FolderId{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)}));
}

bool DirectoryReader::next(Entry& entry) {
    if (_error) return false;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(_handle->dir);
        if (!d) {
            if (errno != 0) _error = errorOf(errno);
            return false;
        }
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        entry.name = n;
        entry.type = typeOf(d->d_type);
        return true;
    }
}

std::optional<FileStat> DirectoryReader::stat(const char* name) const {
    struct stat st {};
    if (::fstatat(::dirfd(_handle->dir), name, &st, 0) != 0) return std::nullopt;
    FileStat out;
    out.regular = S_ISREG(st.st_mode);
    out.folder = S_ISDIR(st.st_mode);
    out.size = static_cast<qint64>(st.st_size);
    out.mtimeMs = toMs(st.st_mtim);
    out.ctimeMs = toMs(st.st_ctim);
    return out;
}

}  // namespace tovalin

