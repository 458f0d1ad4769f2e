#include "src/meta/random_read.h"
#include "src/platform/system_error_windows.h"

#include <QString>

#include <algorithm>
#include <io.h>
#include <stdio.h>
#include <windows.h>

namespace tovalin {

namespace {

// One positioned read: ReadFile with the offset in an OVERLAPPED on a
// handle opened for synchronous reads, so no shared file position moves.
long long positionedRead(HANDLE file, void* dst, unsigned long count, long long offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(file, dst, count, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

// ReadFile takes at most a DWORD per call.
constexpr qint64 kMaxChunk = 1 << 30;

long descriptorRead(int fd, void* dst, unsigned long count, long long offset) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) return -1;
    return static_cast<long>(positionedRead(file, dst, count, offset));
}

}  // namespace

std::unique_ptr<FileRead> RandomRead::open(const QString& path, ReadError* error) {
    // Wide path: the ANSI code page cannot name every file. Others may read,
    // write and delete while the file is open, as on POSIX.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = ReadError{systemErrorText(GetLastError()), path};
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (error) *error = ReadError{systemErrorText(code), path};
        return nullptr;
    }
    // Only regular files have content to read; anything else reads as empty.
    const bool regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const qint64 length = regular ? (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
    return std::unique_ptr<FileRead>(new FileRead(reinterpret_cast<std::intptr_t>(file), length));
}

FileRead::FileRead(std::intptr_t file, qint64 length) : RandomRead(length), _file(file) {}

FileRead::~FileRead() { close(); }

void FileRead::close() {
    if (_file != -1) CloseHandle(reinterpret_cast<HANDLE>(_file));
    _file = -1;
}

qint64 FileRead::_readRaw(qint64 offset, void* dst, qint64 count) {
    auto* out = static_cast<char*>(dst);
    qint64 done = 0;
    while (_file != -1 && done < count) {
        const auto chunk = static_cast<unsigned long>(std::min(count - done, kMaxChunk));
        const long long n = positionedRead(reinterpret_cast<HANDLE>(_file), out + done, chunk, offset + done);
        if (n < 1) break;
        done += n;
    }
    return done;
}

std::unique_ptr<FdRead> FdRead::create(int fd, ReadError* error) {
    const long long length = fd < 0 ? -1 : _lseeki64(fd, 0, SEEK_END);
    if (length < 0) {
        if (error) *error = ReadError{QStringLiteral("lseek failed"), QString()};
        return nullptr;
    }
    return std::unique_ptr<FdRead>(new FdRead(fd, length, &descriptorRead));
}

}  // namespace tovalin
