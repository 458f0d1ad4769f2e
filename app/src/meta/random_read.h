#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace tovalin {

// Why a reader could not be made: the system's message and the path it
// concerns (empty for descriptors).
struct ReadError {
    QString message;
    QString path;
};

class FileRead;

// Positioned reads over a source whose length is fixed when the reader is
// made. Readers never write and never throw; a read that meets the end of the
// data or a failing system call just comes back short, so callers check
// lengths before they interpret bytes. One thread at a time.
class RandomRead {
public:
    virtual ~RandomRead() = default;
    RandomRead(const RandomRead&) = delete;
    RandomRead& operator=(const RandomRead&) = delete;

    qint64 length() const { return _length; }

    // At most `count` bytes from `offset`; empty when offset is outside
    // [0, length) or count <= 0. Never allocates more than length - offset.
    QByteArray readAt(qint64 offset, qint64 count);

    // The allocation-free form: copies up to `count` bytes at `offset` into
    // `dst` and gives how many it copied (0 outside [0, length)).
    qint64 readInto(qint64 offset, void* dst, qint64 count);

    // Opens `path` read-only; null when it cannot be opened (`error`, when
    // given, then says why).
    static std::unique_ptr<FileRead> open(const QString& path, ReadError* error = nullptr);

protected:
    explicit RandomRead(qint64 length) : _length(length < 0 ? 0 : length) {}
    // Called with 0 <= offset < length and 0 < count <= length - offset.
    virtual qint64 _readRaw(qint64 offset, void* dst, qint64 count) = 0;

private:
    qint64 _length;
};

// A file opened by path. Owns its descriptor (a HANDLE on Windows) and closes
// it in close() or when destroyed, whichever comes first.
class FileRead final : public RandomRead {
public:
    ~FileRead() override;
    void close();

private:
    friend class RandomRead;
    FileRead(std::intptr_t file, qint64 length);
    qint64 _readRaw(qint64 offset, void* dst, qint64 count) override;
    std::intptr_t _file;  // -1 once closed (also INVALID_HANDLE_VALUE)
};

// A descriptor someone else opened (the Android storage bridge). It is never
// closed here; pread and lseek come from the running C library, looked up at
// run time so the same code serves where only one of the 32/64-bit names
// exists (on Windows, positioned reads on the descriptor's handle). Creation
// seeks the descriptor to its end once to learn the length.
class FdRead final : public RandomRead {
public:
    using PreadFn = long (*)(int, void*, unsigned long, long long);
    using LseekFn = long long (*)(int, long long, int);

    // Null when neither pread64 nor pread (or lseek64 nor lseek) can be found,
    // or with the message "lseek failed" when the size cannot be found.
    static std::unique_ptr<FdRead> create(int fd, ReadError* error = nullptr);

    int descriptor() const { return _fd; }

private:
    FdRead(int fd, qint64 length, PreadFn pread);
    qint64 _readRaw(qint64 offset, void* dst, qint64 count) override;
    int _fd;
    PreadFn _pread;
};

}  // namespace tovalin
