/*
 * Tells a broken database file from other SQLite failures, and formats an error, adding its
 * context only if set.
 */
#include "src/sqlite/db_result.h"

#include <sqlite3.h>

namespace tovalin {

bool DbError::isCorrupt() const { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

QString DbError::toString() const {
    QString s = message;
    if (!context.isEmpty()) s += QStringLiteral(" (") + context + QLatin1Char(')');
    return s;
}

}  // namespace tovalin
