/*
 * Opens files by path and wraps borrowed descriptors on POSIX systems, fixing the length of each
 * when the reader is made. Reads name their own offset, so they neither use nor move the
 * descriptor's file position. A FileRead closes its descriptor, while an FdRead leaves it to
 * whoever opened it.
 */
#include "src/meta/random_read.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {

std::unique_ptr<FileRead> RandomRead::open(const QString& path, ReadError* error) {
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        // A signal can interrupt the open before it finishes, so EINTR means try again. O_CLOEXEC
        // keeps the descriptor from leaking into programs this process starts.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        // close() may overwrite errno, and the message below must report why fstat failed.
        const int saved = errno;
        ::close(fd);
        fd = -1;
        errno = saved;
    }
    if (fd < 0) {
        if (error) *error = ReadError{QString::fromLocal8Bit(std::strerror(errno)), path};
        return nullptr;
    }
    // A directory opens fine but reads fail; treat it as empty rather than
    // as an error, like any other unreadable content.
    const qint64 length = S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : 0;
    return std::unique_ptr<FileRead>(new FileRead(fd, length));
}

FileRead::FileRead(std::intptr_t file, qint64 length) : RandomRead(length), _file(file) {}

FileRead::~FileRead() { close(); }

void FileRead::close() {
    // Setting _file to -1 afterwards makes a second close() harmless, which matters because the
    // destructor calls it too, and the system may have reused the number.
    if (_file >= 0) ::close(static_cast<int>(_file));
    _file = -1;
}

qint64 FileRead::_readRaw(qint64 offset, void* dst, qint64 count) {
    auto* out = static_cast<char*>(dst);
    qint64 done = 0;
    const int fd = static_cast<int>(_file);
    // pread may return less than asked, so the loop continues from what has arrived. End of file
    // or an error other than EINTR ends it with the partial count; a closed file gives 0.
    while (fd >= 0 && done < count) {
        const ssize_t n = ::pread(fd, out + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 1) break;
        done += n;
    }
    return done;
}

namespace {

void* lookup(const char* preferred, const char* fallback) {
    void* fn = ::dlsym(RTLD_DEFAULT, preferred);
    return fn ? fn : ::dlsym(RTLD_DEFAULT, fallback);
}

}  // namespace

std::unique_ptr<FdRead> FdRead::create(int fd, ReadError* error) {
    auto pread = reinterpret_cast<PreadFn>(lookup("pread64", "pread"));
    auto lseek = reinterpret_cast<LseekFn>(lookup("lseek64", "lseek"));
    if (!pread || !lseek) {
        if (error) *error = ReadError{QStringLiteral("symbol lookup failed: pread or lseek"), QString()};
        return nullptr;
    }
    // This leaves the descriptor's position at the end, which later reads ignore because they pass
    // their own offsets.
    const long long length = lseek(fd, 0, SEEK_END);
    if (length < 0) {
        if (error) *error = ReadError{QStringLiteral("lseek failed"), QString()};
        return nullptr;
    }
    return std::unique_ptr<FdRead>(new FdRead(fd, length, pread));
}

}  // namespace tovalin
