#pragma once

#include "src/sqlite/db_result.h"
#include "src/sqlite/sql_statement.h"

#include <QString>

struct sqlite3;

namespace tovalin {

// Owns one SQLite connection. A connection belongs to the thread that opened
// it: SQLite is opened without its own mutexes, so it must never be shared.
class SqlConnection {
public:
    SqlConnection() = default;
    SqlConnection(SqlConnection&& other) noexcept : _db(other._db) { other._db = nullptr; }
    SqlConnection& operator=(SqlConnection&& other) noexcept;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;
    ~SqlConnection() { close(); }

    // Opens or creates the file.
    [[nodiscard]] static DbResult<SqlConnection> open(const QString& path);

    bool isOpen() const { return _db != nullptr; }
    sqlite3* handle() const { return _db; }
    // Statements prepared on this connection must be finalised first.
    void close();

    // Runs statements that give no rows the caller needs.
    [[nodiscard]] DbStatus exec(const char* sql);
    [[nodiscard]] DbResult<SqlStatement> prepare(const QString& sql);
    // The single integer of a one-row query such as "PRAGMA user_version".
    [[nodiscard]] DbResult<qint64> queryInt(const char* sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;

    // The connection's current error, tagged with what was being done.
    DbError error(const QString& context) const;
    DbError error(int code, const QString& context) const;

private:
    sqlite3* _db = nullptr;
};

}  // namespace tovalin
