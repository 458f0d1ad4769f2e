#pragma once

#include <QException>
#include <QString>

namespace tovalin {

// A failed libheif decode, or a missing binding. Derives from QException so
// that it crosses QFuture boundaries as itself.
// Values and pure functions: any thread.
class HeifException : public QException {
public:
    explicit HeifException(QString message);

    const QString& message() const { return _message; }
    // "HeifException: " followed by the message.
    QString text() const { return QStringLiteral("HeifException: ") + _message; }

    const char* what() const noexcept override { return _what.constData(); }
    void raise() const override { throw *this; }
    HeifException* clone() const override { return new HeifException(*this); }

private:
    QString _message;
    QByteArray _what;
};

}  // namespace tovalin
