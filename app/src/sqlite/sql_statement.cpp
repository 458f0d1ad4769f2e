/*
 * Binds values to a prepared statement, steps it and reads its columns, converting between Qt and
 * SQLite types. A statement is bound, stepped while it gives rows, then reset before its next use.
 * Bind calls drop SQLite's result code, so a failed bind is not reported here.
 */
#include "src/sqlite/sql_statement.h"

#include <sqlite3.h>

namespace tovalin {

// Finalises the statement held so far before taking the other's; the self check keeps an object
// from finalising the one it should keep.
SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        _stmt = other._stmt;
        other._stmt = nullptr;
    }
    return *this;
}

void SqlStatement::finalize() {
    if (_stmt) sqlite3_finalize(_stmt);
    _stmt = nullptr;
}

void SqlStatement::bind(int index, qint64 value) { sqlite3_bind_int64(_stmt, index, value); }

void SqlStatement::bind(int index, const QString& text) {
    // Bound as UTF-16 so that the text is not converted twice; SQLite copies
    // it. A null QString is still a text: NULL only comes from std::nullopt.
    const void* data = text.isNull() ? static_cast<const void*>(u"") : static_cast<const void*>(text.utf16());
    sqlite3_bind_text16(_stmt, index, data, static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
}

void SqlStatement::bind(int index, const std::optional<QString>& text) {
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void SqlStatement::bind(int index, const std::optional<qint64>& value) {
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqlStatement::bindNull(int index) { sqlite3_bind_null(_stmt, index); }

void SqlStatement::bindUtf8(int index, const QByteArray& utf8) {
    // constData() of an empty QByteArray is "", so this is never NULL.
    sqlite3_bind_text(_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_STATIC);
}

int SqlStatement::step() { return sqlite3_step(_stmt); }

// sqlite3_reset alone keeps the bindings, so the second call is what lets go of a pointer left by
// bindUtf8().
void SqlStatement::reset() {
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

qint64 SqlStatement::int64(int column) const { return sqlite3_column_int64(_stmt, column); }

QString SqlStatement::text(int column) const {
    const void* data = sqlite3_column_text16(_stmt, column);
    // A NULL column gives a null QString, an empty text an empty one that is not null.
    if (!data) return QString();
    // Asked after the text, whose fetch may convert the value to UTF-16; 6 bytes then make 3
    // QChars.
    const int bytes = sqlite3_column_bytes16(_stmt, column);
    return QString(static_cast<const QChar*>(data), bytes / 2);
}

QByteArrayView SqlStatement::utf8(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    // The pointer comes first here too, as fetching it may convert the value and change its byte
    // count.
    return QByteArrayView(data, data ? sqlite3_column_bytes(_stmt, column) : 0);
}

bool SqlStatement::isNull(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }

}  // namespace tovalin
