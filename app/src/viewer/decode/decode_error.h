#pragma once

#include "src/viewer/decode/decode_result.h"

#include <QException>
#include <QFuture>
#include <QString>
#include <exception>
#include <optional>

namespace tovalin {

// A failed decode of the pipeline other than libheif's own (HeifException):
// a file that is not what its extension says, or a source that cannot be
// opened. Derives from QException so that it crosses QFuture boundaries as
// itself. The texts travel with the error for the debug log and tests; the
// page shows one generic card for every failure.
// Values and pure functions: any thread.
class DecodeError : public QException {
public:
    enum class Kind { format, fileSystem };

    DecodeError(Kind kind, QString message, QString path = {});

    Kind kind() const { return _kind; }
    const QString& message() const { return _message; }
    const QString& path() const { return _path; }

    const char* what() const noexcept override { return _what.constData(); }
    void raise() const override { throw *this; }
    DecodeError* clone() const override { return new DecodeError(*this); }

private:
    Kind _kind;
    QString _message;
    QString _path;
    QByteArray _what;
};

// The message an error of the pipeline carries (DecodeError's and
// HeifException's own message; what() of anything else).
QString failureMessage(std::exception_ptr error);

// For a finished future: none when it holds its full picture (see
// fullResult), else the message of its failure ("cancelled" when it ended
// without one).
std::optional<QString> failureOf(const QFuture<Decoded>& future);

}  // namespace tovalin
