#pragma once

// Collects the debug log while alive, so that tests can check the lines the
// library writes.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tovalin::test {

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }

    // Lines that start with `prefix`.
    QStringList starting(const QString& prefix) const {
        QStringList out;
        for (const QString& l : lines())
            if (l.startsWith(prefix)) out << l;
        return out;
    }

private:
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }
    QtMessageHandler _previous;
};

}  // namespace tovalin::test
