/*
 * Opens, uses and closes one SQLite connection, turning result codes into DbResult values.
 * Statements from prepare() run on the connection later, while exec() and queryInt() run their SQL
 * at once. Failures go through error(), which reads the connection's latest message, so it has to
 * run before another SQLite call replaces that message.
 */
#include "src/sqlite/sql_connection.h"

#include <QString>
#include <sqlite3.h>

namespace tovalin {

SqlConnection& SqlConnection::operator=(SqlConnection&& other) noexcept {
    if (this != &other) {
        close();
        _db = other._db;
        other._db = nullptr;
    }
    return *this;
}

DbResult<SqlConnection> SqlConnection::open(const QString& path) {
    SqlConnection c;
    // SQLite takes UTF-8 names on every system (not the ANSI code page that
    // QFile::encodeName gives on Windows).
    const QByteArray name = path.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(name.constData(), &c._db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the fuller message,
        // and `c` closes it on return, after the text has been copied.
        DbError e = c._db ? c.error(rc, QStringLiteral("open ") + path)
                          : DbError{rc, QString::fromUtf8(sqlite3_errstr(rc)), QStringLiteral("open ") + path};
        return e;
    }
    sqlite3_extended_result_codes(c._db, 0);
    return c;
}

void SqlConnection::close() {
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

DbStatus SqlConnection::exec(const char* sql) {
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return error(rc, QString::fromUtf8(sql));
    return std::monostate{};
}

DbResult<SqlStatement> SqlConnection::prepare(const QString& sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is in bytes, two per UTF-16 unit: "SELECT 1" passes 16.
    const int rc = sqlite3_prepare16_v3(_db, sql.utf16(), static_cast<int>(sql.size() * 2),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        return error(rc, sql);
    }
    return SqlStatement(stmt);
}

DbResult<qint64> SqlConnection::queryInt(const char* sql) {
    auto st = prepare(QString::fromUtf8(sql));
    if (!st) return st.error();
    const int rc = st->step();
    if (rc == SQLITE_ROW) return st->int64(0);
    // No row reads as 0, just like a stored 0.
    if (rc == SQLITE_DONE) return qint64{0};
    return error(rc, QString::fromUtf8(sql));
}

qint64 SqlConnection::changes() const { return sqlite3_changes64(_db); }

DbError SqlConnection::error(const QString& context) const { return error(sqlite3_errcode(_db), context); }

DbError SqlConnection::error(int code, const QString& context) const {
    const char* msg = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(code);
    // The low byte is the primary code: 2067 (a unique constraint) becomes 19, SQLITE_CONSTRAINT.
    return DbError{code & 0xff, QString::fromUtf8(msg), context};
}

}  // namespace tovalin
