#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace tovalin {

// An SQLite failure as a value: the result code and its message, plus the
// statement or step it came from for the debug log.
// Values and pure functions: any thread.
struct DbError {
    int code = 0;          // SQLite primary result code (extended bits dropped)
    QString message;
    QString context;

    // The file holds something other than an intact database; the index is
    // derived data, so such a file may be moved aside and rebuilt.
    bool isCorrupt() const;
    QString toString() const;
};

template <class T>
class [[nodiscard]] DbResult {
public:
    DbResult(T value) : _v(std::move(value)) {}
    DbResult(DbError error) : _v(std::move(error)) {}

    bool ok() const { return _v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(_v); }
    const T& value() const& { return std::get<0>(_v); }
    T&& value() && { return std::get<0>(std::move(_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const DbError& error() const { return std::get<1>(_v); }

private:
    std::variant<T, DbError> _v;
};

using DbStatus = DbResult<std::monostate>;

}  // namespace tovalin
