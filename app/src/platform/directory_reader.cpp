/*
 * Puts a listing error into words with the raw system code behind, such as "access denied (system
 * error 13)" for accessDenied with code 13.
 */
#include "src/platform/directory_reader.h"

namespace tovalin {

QString DirectoryError::toString() const {
    const char* what = "can't be listed";
    switch (kind) {
    case Kind::notFound: what = "not found"; break;
    case Kind::notAFolder: what = "not a folder"; break;
    case Kind::accessDenied: what = "access denied"; break;
    case Kind::other: break;
    }
    return QStringLiteral("%1 (system error %2)").arg(QLatin1String(what)).arg(systemCode);
}

}  // namespace tovalin
