#include "src/meta/random_read.h"

#include <algorithm>

// What every system shares; opening files and descriptors is in
// random_read_posix.cpp and random_read_windows.cpp.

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

FdRead::FdRead(int fd, qint64 length, PreadFn pread) : RandomRead(length), _fd(fd), _pread(pread) {}

qint64 FdRead::_readRaw(qint64 offset, void* dst, qint64 count) {
    auto* out = static_cast<char*>(dst);
    qint64 done = 0;
    while (done < count) {
        // At most 1 GiB a call: unsigned long is 32 bits on Windows.
        const auto chunk = static_cast<unsigned long>(std::min<qint64>(count - done, qint64(1) << 30));
        const long n = _pread(_fd, out + done, chunk, offset + done);
        if (n < 1) break;
        done += n;
    }
    return done;
}

}  // namespace tovalin
