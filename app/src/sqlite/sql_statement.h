#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

struct sqlite3_stmt;

namespace tovalin {

// Owns one prepared statement and finalises it when destroyed. Belongs to the
// thread of the connection that prepared it; must be destroyed before that
// connection is closed.
class SqlStatement {
public:
    SqlStatement() = default;
    explicit SqlStatement(sqlite3_stmt* stmt) : _stmt(stmt) {}
    SqlStatement(SqlStatement&& other) noexcept : _stmt(other._stmt) { other._stmt = nullptr; }
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    ~SqlStatement() { finalize(); }

    explicit operator bool() const { return _stmt != nullptr; }
    sqlite3_stmt* get() const { return _stmt; }
    void finalize();

    // Binding indexes start at 1, as in SQLite.
    void bind(int index, qint64 value);
    void bind(int index, const QString& text);
    void bind(int index, const std::optional<QString>& text);
    void bind(int index, const std::optional<qint64>& value);
    void bindNull(int index);
    // Bound without a copy: `utf8` must stay alive and unchanged until the
    // statement is reset.
    void bindUtf8(int index, const QByteArray& utf8);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Clears the bindings too, so that no text outlives its batch.
    void reset();

    // Column indexes start at 0.
    qint64 int64(int column) const;
    QString text(int column) const;
    // The column as UTF-8, valid until the next step or reset.
    QByteArrayView utf8(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* _stmt = nullptr;
};

}  // namespace tovalin
