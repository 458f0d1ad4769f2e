#include "src/meta/random_read.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalin {

QByteArray RandomRead::readAt(qint64 offset, qint64 count) {
    if (offset < 0 || offset >= _length || count <= 0) return {};
    count = std::min(count, _length - offset);
    QByteArray out(static_cast<qsizetype>(count), Qt::Uninitialized);
    const qint64 got = _readRaw(offset, out.data(), count);
    out.truncate(static_cast<qsizetype>(std::max<qint64>(got, 0)));
    return out;
}

qint64 RandomRead::readInto(qint64 offset, void* dst, qint64 count) {
    if (offset < 0 || offset >= _length || count <= 0) return 0;
    return std::max<qint64>(_readRaw(offset, dst, std::min(count, _length - offset)), 0);
}

std::unique_ptr<FileRead> RandomRead::open(const QString& path, ReadError* error) {
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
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

FileRead::FileRead(int fd, qint64 length) : RandomRead(length), _fd(fd) {}

FileRead::~FileRead() { close(); }

void FileRead::close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

qint64 FileRead::_readRaw(qint64 offset, void* dst, qint64 count) {
    auto* out = static_cast<char*>(dst);
    qint64 done = 0;
    while (_fd >= 0 && done < count) {
        const ssize_t n = ::pread(_fd, out + done, static_cast<size_t>(count - done), offset + done);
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
    const long long length = lseek(fd, 0, SEEK_END);
    if (length < 0) {
        if (error) *error = ReadError{QStringLiteral("lseek failed"), QString()};
        return nullptr;
    }
    return std::unique_ptr<FdRead>(new FdRead(fd, length, pread));
}

FdRead::FdRead(int fd, qint64 length, PreadFn pread) : RandomRead(length), _fd(fd), _pread(pread) {}

qint64 FdRead::_readRaw(qint64 offset, void* dst, qint64 count) {
    auto* out = static_cast<char*>(dst);
    qint64 done = 0;
    while (done < count) {
        const long n = _pread(_fd, out + done, static_cast<unsigned long>(count - done), offset + done);
        if (n < 1) break;
        done += n;
    }
    return done;
}

}  // namespace tovalin
