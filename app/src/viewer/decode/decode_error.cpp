/*
 * Turns the outcome of a decode future into a picture or a message. fullResult skips quick looks,
 * and failureOf builds on it, rethrowing the stored exception so that failureMessage can sort it
 * by type. Neither lets the future's exception escape to its caller.
 */
#include "src/viewer/decode/decode_error.h"

#include "src/native/heif_exception.h"

#include <QUnhandledException>

namespace tovalin {

// _what is built from the member _message, which is declared before it and so already set; the
// parameter has been moved from by then.
DecodeError::DecodeError(Kind kind, QString message, QString path)
    : _kind(kind), _message(std::move(message)), _path(std::move(path)), _what(_message.toUtf8()) {}

QString failureMessage(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const DecodeError& e) {
        return e.message();
    } catch (const HeifException& e) {
        return e.message();
    } catch (const QUnhandledException& e) {
        // What a worker threw that is not ours (std::bad_alloc and the like).
        return e.exception() ? failureMessage(e.exception()) : QStringLiteral("unknown error");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

std::optional<Decoded> fullResult(const QFuture<Decoded>& future) {
    if (!future.isFinished()) return std::nullopt;
    try {
        // A quick look may precede a failure: only a result that is not
        // one counts.
        for (int i = future.resultCount() - 1; i >= 0; --i) {
            Decoded d = future.resultAt(i);
            if (!d.quick) return d;
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> failureOf(const QFuture<Decoded>& future) {
    if (fullResult(future)) return std::nullopt;
    try {
        // On a failed future this rethrows the stored exception. The copy shares the future's
        // state and allows the non-const call; an unfinished future would block here.
        QFuture<Decoded>(future).waitForFinished();
    } catch (...) {
        return failureMessage(std::current_exception());
    }
    return QStringLiteral("cancelled");
}

}  // namespace tovalin
