/*
 * Fixes the exception's UTF-8 text once, so what() returns a pointer that stays good.
 */
#include "src/native/heif_exception.h"

namespace tovalin {

HeifException::HeifException(QString message) : _message(std::move(message)), _what(text().toUtf8()) {}

}  // namespace tovalin
